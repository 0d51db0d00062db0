#!/usr/bin/env python3
"""sd_tts's own latency, driven over its standard input and output as speech-dispatcher
drives it, against a warm server: SPEAK of a single word to the first 705 AUDIO message,
against the server's own time for the same word (POST /api/speech with events, to its
first audio event); and STOP during a long text to 703 STOP.

Usage: speechd_module.py <sd_tts> <http port> [runs]"""

import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

WORD = "Hello."
LONG_TEXT = " ".join(["This sentence is one of many in a long text that goes on for a while."] * 20)


class Module:
    def __init__(self, path, port):
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write('TtsServerUrl "http://127.0.0.1:%d"\n' % port)
        self.config.close()
        self.process = subprocess.Popen([path, self.config.name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.send("INIT\n")
        self.read_reply("299 ")
        self.send("AUDIO\naudio_output_method=server\n.\n")
        self.read_reply("203 OK AUDIO")

    def send(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def line(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("sd_tts closed its output")
        return line

    def read_reply(self, final):
        while True:
            line = self.line()
            if line.startswith(final.encode()):
                return line

    def speak(self, text):
        self.send("SET\nrate=0\n.\n")
        self.read_reply("203 OK SETTINGS")
        self.send("SPEAK\n")
        self.read_reply("202 ")
        sent = time.monotonic()
        self.send("<speak>%s</speak>\n.\n" % text)
        return sent

    def close(self):
        self.send("QUIT\n")
        self.process.wait(timeout=10)
        os.unlink(self.config.name)


def server_first_audio(port):
    body = json.dumps({"text": WORD, "events": True}).encode()
    # Head and body in one write, as the module sends them (two writes would meet the
    # delayed acknowledgement).
    request = (b"POST /api/speech HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)) + body
    connection = socket.create_connection(("127.0.0.1", port))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    answer = connection.makefile("rb")
    started = time.monotonic()
    connection.sendall(request)
    elapsed = None
    while True:  # the chunked body's lines, read raw: chunk sizes are lines of their own
        line = answer.readline()
        if not line:
            raise RuntimeError("the server's answer ended without its end event")
        if elapsed is None and line.startswith(b"event: audio"):
            elapsed = time.monotonic() - started
        if line.startswith(b"event: end"):
            break
    answer.close()
    connection.close()
    return elapsed


def module_first_audio(module):
    sent = module.speak(WORD)
    module.read_reply("705-bits")
    elapsed = time.monotonic() - sent
    module.read_reply("702 END")
    return elapsed


def module_stop(module):
    module.speak(LONG_TEXT)
    module.read_reply("705 AUDIO")
    started = time.monotonic()
    module.send("STOP\n")
    module.read_reply("703 STOP")
    return time.monotonic() - started


def main():
    module_path, port = sys.argv[1], int(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    module = Module(module_path, port)
    for _ in range(3):  # warm-up: the voice, Festival and the connection paths
        server_first_audio(port)
        module_first_audio(module)
    server, first, stop = [], [], []
    for _ in range(runs):
        server.append(server_first_audio(port))
        first.append(module_first_audio(module))
        stop.append(module_stop(module))
    module.close()

    def ms(values):
        return "median %.1f ms, 95th %.1f ms" % (statistics.median(values) * 1000,
                                                 sorted(values)[int(0.95 * (len(values) - 1))] * 1000)
    print("runs: %d, word %r" % (runs, WORD))
    print("server alone, request to first audio event: " + ms(server))
    print("sd_tts, SPEAK to first 705 AUDIO:            " + ms(first))
    print("sd_tts, STOP to 703 STOP:                    " + ms(stop))


if __name__ == "__main__":
    main()
