"""Figures of fair sharing under load; see fair_sharing.sh. Prints one line per figure."""

import json
import os
import socket
import subprocess
import sys
import threading
import time

SHORT = json.dumps({"text": "Hello world."})
SENTENCES = ("The first sentence is short. The second one follows it closely. A third sentence comes next. "
             "Then there is a fourth. The fifth sentence ends the text. ")
LONG_STREAM = json.dumps({"text": (SENTENCES * 30)[:3000], "stream": True})
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def request_bytes(body):
    return (f"POST /api/speech HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}").encode()


def open_request(port, body):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.sendall(request_bytes(body))
    return connection


def read_all(connection):
    while connection.recv(65536):
        pass


def short_latency(port):
    """Seconds until the whole answer to "Hello world." has arrived."""
    start = time.monotonic()
    with open_request(port, SHORT) as connection:
        read_all(connection)
    return time.monotonic() - start


def processor_seconds(pid):
    """Processor time of `pid` with its ended children, and of its living children."""
    total = 0
    pids = [pid]
    # Festival processes are started by several of the server's threads: each thread lists its own.
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                pids += [int(child) for child in children.read().split()]
    except OSError:
        pass
    for each in pids:
        try:
            with open(f"/proc/{each}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            # utime, stime, cutime, cstime
            total += sum(int(value) for value in fields[11:15])
        except OSError:
            pass
    return total / TICKS


def status(port):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(b"GET /api/status HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n")
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    return json.loads(answer.split(b"\r\n\r\n", 1)[1])


def wait_idle(port, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        requests = status(port)["requests"]
        if requests["in_progress"] == 0 and requests["waiting"] == 0 and requests["parked"] == 0:
            return True
        time.sleep(0.05)
    return False


def median_latency(port, runs=5):
    return sorted(short_latency(port) for _ in range(runs))[runs // 2]


def main():
    server_path, runtime, workers = sys.argv[1], sys.argv[2], sys.argv[3]
    http_port = free_port()
    server = subprocess.Popen([server_path, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(http_port),
                               "-j", workers], cwd=runtime, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", http_port)).close()
                break
            except OSError:
                time.sleep(0.05)
        short_latency(http_port)
        idle = median_latency(http_port)
        print(f"Hello world. idle: {idle * 1000:.0f} ms (median of 5)")

        # 24 long streams read to their end by their clients, a short request among them,
        # then the clients leave.
        streams = [open_request(http_port, LONG_STREAM) for _ in range(24)]
        for stream in streams:
            stream.recv(1024)
        during = short_latency(http_port)
        print(f"Hello world. during 24 long streams: {during * 1000:.0f} ms "
              f"({during / idle:.1f}x idle; target at most 5x idle + 100 ms = {(5 * idle + 0.1) * 1000:.0f} ms)")
        before = processor_seconds(server.pid)
        for stream in streams:
            stream.close()
        wait_idle(http_port, 120)
        time.sleep(1)
        after = processor_seconds(server.pid)
        print(f"processor time after the 24 clients left: {after - before:.2f} s (target under 1 s)")

        # A storm of 50 streams abandoned after their first chunk, and a fresh short
        # request sent during it.
        storm_start = time.monotonic()
        storm = [open_request(http_port, LONG_STREAM) for _ in range(50)]
        fresh = {}
        fresh_thread = threading.Thread(target=lambda: fresh.setdefault("latency", short_latency(http_port)))
        fresh_thread.start()
        last_first_chunk = 0.0
        for stream in storm:
            stream.recv(1024)
            last_first_chunk = time.monotonic() - storm_start
            stream.close()
        fresh_thread.join()
        left = time.monotonic()
        idle_again = wait_idle(http_port, 120)
        print(f"storm of 50 abandoned streams: last first chunk after {last_first_chunk:.1f} s, "
              f"Hello world. during it {fresh['latency'] * 1000:.0f} ms, "
              f"idle {time.monotonic() - left:.2f} s after the last client left" + ("" if idle_again else " (not idle)"))

        # 12 clients reading a stream at 1 KB/s.
        done = threading.Event()
        readers = [open_request(http_port, LONG_STREAM) for _ in range(12)]

        def read_slowly(connection):
            while not done.is_set():
                if not connection.recv(1024):
                    return
                time.sleep(1)

        threads = [threading.Thread(target=read_slowly, args=(reader,)) for reader in readers]
        for thread in threads:
            thread.start()
        time.sleep(3)
        slow = short_latency(http_port)
        print(f"Hello world. during 12 slow readers: {slow * 1000:.0f} ms "
              f"({slow / idle:.1f}x idle; target at most 3x idle + 100 ms = {(3 * idle + 0.1) * 1000:.0f} ms)")
        done.set()
        for reader in readers:
            reader.shutdown(socket.SHUT_RDWR)
        for thread in threads:
            thread.join()
        for reader in readers:
            reader.close()
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
