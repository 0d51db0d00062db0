#!/usr/bin/env python3
"""Wyoming first-audio times against a running server started here in a prepared runtime
folder (bench/wyoming.sh makes one). Runs are interleaved on one connection after a
warm-up; medians and spreads are printed.

usage: wyoming_bench.py <tts-server> <runtime folder> <runs>"""

import json
import socket
import statistics
import subprocess
import sys
import time

FIVE_SENTENCES = ("The first sentence is short. The second one follows it closely. A third sentence comes next. "
                  "Then there is a fourth. The fifth sentence ends the text.")
FIRST_SENTENCE = "The first sentence is short."


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.stream = self.sock.makefile("rb")

    def send(self, event_type, data):
        block = json.dumps(data).encode()
        self.sock.sendall(json.dumps({"type": event_type, "data_length": len(block)}).encode() + b"\n" + block)

    def read(self):
        header = json.loads(self.stream.readline())
        if header.get("data_length"):
            self.stream.read(header["data_length"])
        if header.get("payload_length"):
            self.stream.read(header["payload_length"])
        return header["type"]

    def until(self, event_type):
        while True:
            got = self.read()
            if got == event_type:
                return time.perf_counter()
            if got == "error":
                raise RuntimeError("error event")


def first_chunk_ms(connection, text):
    start = time.perf_counter()
    connection.send("synthesize", {"text": text})
    first = connection.until("audio-chunk")
    connection.until("audio-stop")
    return (first - start) * 1000


def streaming_ms(connection):
    connection.send("synthesize-start", {"voice": {"name": "slt"}})
    connection.send("synthesize-chunk", {"text": "The first sen"})
    time.sleep(0.05)
    start = time.perf_counter()
    connection.send("synthesize-chunk", {"text": "tence is short. The sec"})
    first = connection.until("audio-chunk")
    connection.send("synthesize-chunk", {"text": "ond one follows it closely."})
    connection.send("synthesize-stop", {})
    connection.until("synthesize-stopped")
    return (first - start) * 1000


def describe(name, values):
    print("%-52s median %7.1f ms  min %7.1f  max %7.1f" % (name, statistics.median(values), min(values), max(values)))


def main():
    server_path, runtime, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    port = free_port()
    server = subprocess.Popen([server_path, "-a", "127.0.0.1", "-p", str(free_port()), "-y", str(port)], cwd=runtime)
    try:
        for _ in range(500):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.02)
        connection = Connection(port)
        first_chunk_ms(connection, FIVE_SENTENCES)
        streaming_ms(connection)
        five, one, streamed = [], [], []
        for _ in range(runs):
            five.append(first_chunk_ms(connection, FIVE_SENTENCES))
            one.append(first_chunk_ms(connection, FIRST_SENTENCE))
            streamed.append(streaming_ms(connection))
        print("Wyoming, %d runs, slt voice, Debian's Festival" % runs)
        describe("synthesize five sentences: first audio chunk", five)
        describe("synthesize first sentence alone: first audio chunk", one)
        print("%-52s %.2f" % ("ratio of the medians (five / one)", statistics.median(five) / statistics.median(one)))
        describe("streaming: completing chunk -> first audio chunk", streamed)
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
