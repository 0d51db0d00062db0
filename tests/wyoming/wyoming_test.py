#!/usr/bin/env python3
"""The Wyoming front end of the real server process with Debian's Festival and the two
demo voices, through a client written here from the protocol's description: a JSON
header line, then data_length bytes of JSON data, then payload_length bytes of payload.
The audio is compared with the HTTP front end's streamed answer for the same request,
which renders through the same phrase-by-phrase path.

Usage: wyoming_test.py <tts-server> <source dir>"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

SERVER = None
SOURCE_DIR = None
WAVE_HEADER_BYTES = 44
CHUNK_BYTES = 1024 * 2
TIMEOUT = 60
FIVE_SENTENCES = ("The first sentence is short. The second one follows it closely. A third sentence comes next. "
                  "Then there is a fourth. The fifth sentence ends the text.")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def encode(event_type, data=None, payload=b"", inline=False):
    header = {"type": event_type}
    block = b""
    if data is not None:
        if inline:
            header["data"] = data
        else:
            block = json.dumps(data).encode()
            header["data_length"] = len(block)
    if payload:
        header["payload_length"] = len(payload)
    return json.dumps(header).encode() + b"\n" + block + payload


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.stream = self.sock.makefile("rb")

    def close(self):
        self.stream.close()
        self.sock.close()

    def send(self, event_type, data=None, **options):
        self.sock.sendall(encode(event_type, data, **options))

    def read(self):
        """The next event as (type, data, payload); None once the server has closed."""
        line = self.stream.readline()
        if not line:
            return None
        header = json.loads(line)
        data = dict(header.get("data") or {})
        if header.get("data_length"):
            data.update(json.loads(self.stream.read(header["data_length"])))
        payload = self.stream.read(header["payload_length"]) if header.get("payload_length") else b""
        return header["type"], data, payload

    def read_until(self, last):
        events = []
        while True:
            event = self.read()
            if event is None:
                raise AssertionError("connection closed after %s" % [e[0] for e in events])
            events.append(event)
            if event[0] in last:
                return events


def audio_of(testcase, events, rate=16000):
    """Checks the audio events' format (at `rate`) and timestamps and returns the PCM."""
    types = [event[0] for event in events]
    testcase.assertEqual(types[0], "audio-start", types)
    testcase.assertEqual(types.count("audio-start"), 1)
    testcase.assertEqual(types.count("audio-stop"), 1)
    start = events[0][1]
    testcase.assertEqual((start["rate"], start["width"], start["channels"]), (rate, 2, 1))
    pcm = b""
    for event_type, data, payload in events:
        if event_type != "audio-chunk":
            continue
        testcase.assertEqual((data["rate"], data["width"], data["channels"]), (rate, 2, 1))
        testcase.assertLessEqual(len(payload), CHUNK_BYTES)
        testcase.assertEqual(data["timestamp"], len(pcm) // 2 * 1000 // rate)
        pcm += payload
    stop = [event for event in events if event[0] == "audio-stop"][0]
    testcase.assertEqual(stop[1]["timestamp"], len(pcm) // 2 * 1000 // rate)
    return pcm


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runtime = tempfile.mkdtemp(prefix="tts-wyoming-")
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "setup-demo.sh"), cls.runtime], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, TTS_SERVER=SERVER))
        cls.wyoming_port, cls.http_port = free_port(), free_port()
        cls.log_path = os.path.join(cls.runtime, "server.log")
        cls.log = open(cls.log_path, "w")
        cls.server = subprocess.Popen([SERVER, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(cls.http_port),
                                       "-y", str(cls.wyoming_port), "-v"], cwd=cls.runtime, stderr=cls.log)
        for port in (cls.wyoming_port, cls.http_port):
            for _ in range(500):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if cls.server.poll() is not None:
                        raise RuntimeError("the server ended at start-up")
                    time.sleep(0.02)

    @classmethod
    def tearDownClass(cls):
        # A stop signal while a request is answered: it is answered whole, then the server
        # ends cleanly.
        client = Client(cls.wyoming_port)
        client.send("synthesize", {"text": FIVE_SENTENCES})
        first = client.read()
        cls.server.terminate()
        events = [first]
        while events[-1] is not None and events[-1][0] not in ("audio-stop", "error"):
            events.append(client.read())
        client.close()
        status = cls.server.wait(timeout=30)
        cls.log.close()
        shutil.rmtree(cls.runtime)
        if first[0] != "audio-start" or events[-1] is None or events[-1][0] != "audio-stop" or status != 0:
            raise AssertionError("stopping with a request in progress: %s, exit status %s"
                                 % ([e[0] if e else None for e in events][-3:], status))

    def client(self):
        client = Client(self.wyoming_port)
        self.addCleanup(client.close)
        return client

    def http_pcm(self, text, voice="", emotion=""):
        return self.http_pcm_of({"text": text, "voice": voice, "emotion": emotion})

    def http_pcm_of(self, fields):
        body = json.dumps(dict(fields, stream=True)).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/api/speech" % self.http_port, data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
            return answer.read()[WAVE_HEADER_BYTES:]

    def synthesize(self, client, data):
        client.send("synthesize", data)
        return audio_of(self, client.read_until({"audio-stop", "error"}))

    def test_describe_lists_both_demo_voices_with_their_languages(self):
        client = self.client()
        client.send("describe")
        event_type, info, _ = client.read()
        self.assertEqual(event_type, "info")
        self.assertEqual(len(info["tts"]), 1)
        program = info["tts"][0]
        self.assertTrue(program["installed"])
        self.assertTrue(program["supports_synthesize_streaming"])
        for member in ("name", "description", "version"):
            self.assertTrue(program[member])
        self.assertEqual(set(program["attribution"]), {"name", "url"})
        voices = {voice["name"]: voice for voice in program["voices"]}
        self.assertEqual(list(voices), ["slt", "ona"])
        self.assertEqual(voices["slt"]["languages"], ["en_US"])
        self.assertEqual(voices["ona"]["languages"], ["ca_ES"])
        for voice in voices.values():
            self.assertTrue(voice["installed"])
            self.assertTrue(voice["description"])

    def test_synthesize_by_name_language_or_default_gives_the_http_answers_samples(self):
        client = self.client()
        # Two sentences each: both front ends stream them sentence by sentence alike.
        english, catalan = "Hello world. How are you today?", "Bon dia! Com estàs?"
        cases = [
            ({"text": english}, english, "slt"),
            ({"text": english, "voice": {"name": "SLT"}}, english, "slt"),
            ({"text": catalan, "voice": {"name": "ona"}}, catalan, "ona"),
            ({"text": catalan, "voice": {"language": "ca"}}, catalan, "ona"),
            ({"text": catalan, "voice": {"language": "ca-ES"}}, catalan, "ona"),
            ({"text": english, "voice": {"language": "en_US"}}, english, "slt"),
            # No voice of that language: the default voice.
            ({"text": english, "voice": {"language": "de_DE"}}, english, "slt"),
        ]
        expected = {}
        for data, text, voice in cases:
            with self.subTest(data=data):
                if (text, voice) not in expected:
                    expected[(text, voice)] = self.http_pcm(text, voice)
                pcm = self.synthesize(client, data)
                self.assertGreater(len(pcm), 16000)
                self.assertEqual(pcm, expected[(text, voice)])
        # The data in the header line is read as well as the separate block.
        client.send("synthesize", {"text": english}, inline=True)
        self.assertEqual(audio_of(self, client.read_until({"audio-stop"})), expected[(english, "slt")])

    def test_info_lists_each_voices_emotion_profiles_as_speakers(self):
        client = self.client()
        client.send("describe")
        voices = {voice["name"]: voice for voice in client.read()[1]["tts"][0]["voices"]}
        self.assertEqual([speaker["name"] for speaker in voices["slt"]["speakers"]],
                         ["neutral", "neutral-happiness", "happiness", "boredom"])

    def test_a_speaker_speaks_with_its_emotion_profile(self):
        client = self.client()
        text = "What a lovely day it is."
        cases = [("happiness", "emo-start:happiness;emo-finish:neutral"),
                 ("Boredom", "emo-start:boredom;emo-finish:neutral"),
                 ("neutral-happiness", "emo-start:neutral;emo-finish:happiness")]
        for speaker, emotion in cases:
            with self.subTest(speaker=speaker):
                pcm = self.synthesize(client, {"text": text, "voice": {"name": "slt", "speaker": speaker}})
                self.assertEqual(pcm, self.http_pcm(text, "slt", emotion))
        # A streaming session takes the speaker of its start.
        client.send("synthesize-start", {"voice": {"name": "slt", "speaker": "boredom"}})
        client.send("synthesize-chunk", {"text": text})
        client.send("synthesize-stop")
        events = client.read_until({"synthesize-stopped"})
        self.assertEqual(audio_of(self, events[:-1]), self.http_pcm(text, "slt", "emo-start:boredom;emo-finish:neutral"))
        client.send("synthesize", {"text": text, "voice": {"name": "slt", "speaker": "grumpy"}})
        self.assertEqual(client.read()[:2], ("error", {"text": "Unknown speaker"}))

    def test_audio_comes_at_the_rate_asked_for(self):
        client = self.client()
        text = "Good evening."
        body = json.dumps({"text": text, "voice": "slt", "stream": True, "sample_rate": 22050}).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/api/speech" % self.http_port, data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
            expected = answer.read()[WAVE_HEADER_BYTES:]
        client.send("synthesize", {"text": text, "voice": {"name": "slt"}, "sample_rate": 22050})
        self.assertEqual(audio_of(self, client.read_until({"audio-stop"}), 22050), expected)
        for rate in (11025, "22050"):
            with self.subTest(rate=rate):
                client.send("synthesize", {"text": text, "sample_rate": rate})
                event_type, data, _ = client.read()
                self.assertEqual(event_type, "error")
                self.assertIn("8000, 16000, 22050, 24000, 44100, 48000", data["text"])

    def test_emotion_request_per_synthesize(self):
        client = self.client()
        text = "What a lovely day it is."
        emotion = "emo-start:neutral;emo-finish:happiness"
        happy = self.synthesize(client, {"text": text, "emotion": emotion})
        self.assertEqual(happy, self.http_pcm(text, "", emotion))
        self.assertNotEqual(happy, self.synthesize(client, {"text": text}))

    def test_streaming_session_renders_each_sentence_once_complete(self):
        client = self.client()
        first, second = "Good morning to you. ", "The weather is fine today."
        client.send("synthesize-start", {"voice": {"language": "en"}})
        # Pieces cut inside words; the first sentence is complete with the third piece.
        for piece in ("Good mor", "ning to y", "ou. The wea"):
            client.send("synthesize-chunk", {"text": piece})
        # Its audio comes while the session is still open.
        events = client.read_until({"audio-chunk"})
        for piece in ("ther is fi", "ne today."):
            client.send("synthesize-chunk", {"text": piece})
        # The whole text, for servers that cannot stream: not rendered again.
        client.send("synthesize", {"text": first + second, "voice": {"language": "en"}})
        client.send("synthesize-stop")
        events += client.read_until({"synthesize-stopped"})
        self.assertEqual(events[-1][0], "synthesize-stopped")
        pcm = audio_of(self, events[:-1])
        self.assertEqual(pcm, self.http_pcm(first, "slt") + self.http_pcm(second, "slt"))
        # The connection goes on with ordinary requests.
        self.assertGreater(len(self.synthesize(client, {"text": "Done."})), 0)

    def test_a_session_without_a_voice_speaks_with_the_default_voice(self):
        sentence = "Good morning to you."
        expected = self.http_pcm(sentence, "slt")
        for start in (None, {}, {"voice": None}, {"emotion": ""}):
            with self.subTest(start=start):
                client = self.client()
                client.send("synthesize-start", start)
                client.send("synthesize-chunk", {"text": sentence})
                client.send("synthesize-stop")
                events = client.read_until({"synthesize-stopped", "error"})
                self.assertEqual(events[-1][0], "synthesize-stopped", [e[0] for e in events])
                self.assertEqual(audio_of(self, events[:-1]), expected)

    def test_session_events_without_a_session_get_error_events(self):
        client = self.client()
        for event_type in ("synthesize-chunk", "synthesize-stop"):
            with self.subTest(event=event_type):
                client.send(event_type, {"text": "Hello."} if event_type == "synthesize-chunk" else None)
                answer = client.read()
                self.assertEqual(answer[0], "error")
                self.assertIn("synthesize-start", answer[1]["text"])
        # The connection is still served.
        self.assertGreater(len(self.synthesize(client, {"text": "Still here."})), 0)

    def test_a_session_text_without_sentence_ends_is_spoken_in_pieces(self):
        # More than a request's 16384 bytes with no sentence end: the first piece is spoken
        # while the session is still open, where the whole text used to be refused.
        client = self.client()
        client.send("synthesize-start", {"voice": {"name": "slt"}})
        words = "and then some more words follow "
        for _ in range(17000 // len(words) + 1):
            client.send("synthesize-chunk", {"text": words})
        events = client.read_until({"audio-chunk", "error"})
        self.assertEqual([e[0] for e in events], ["audio-start", "audio-chunk"])

    def test_an_emotionml_document_is_taken_as_markup(self):
        client = self.client()
        document = ('<emotionml xmlns="http://www.w3.org/2009/10/emotionml" version="1.0" '
                    'category-set="http://www.w3.org/TR/emotion-voc/xml#big6">'
                    '<emotion><category name="happiness"/>What a lovely day.</emotion></emotionml>')
        pcm = self.synthesize(client, {"text": document, "text_format": "ssml"})
        self.assertEqual(pcm, self.http_pcm_of({"ssml": document, "voice": "slt"}))
        self.assertNotEqual(pcm, self.http_pcm("What a lovely day.", "slt"))

    def test_unknown_events_are_ignored_and_refusals_are_error_events(self):
        client = self.client()
        client.send("run-satellite", {"anything": [1, 2]}, payload=b"\x00\x01")
        client.send("describe")
        self.assertEqual(client.read()[0], "info")
        for data, text in (({"text": "Hello.", "voice": {"name": "nobody"}}, "Unknown voice"),
                           ({"voice": {"name": "slt"}}, "Missing text"),
                           ({"text": "Words " * 3000}, "Exception. Detail: Text too long (at most 16384 bytes)")):
            with self.subTest(text=text):
                client.send("synthesize", data)
                event_type, answer, _ = client.read()
                self.assertEqual(event_type, "error")
                self.assertEqual(answer["text"], text)
        # The connection is still served.
        self.assertGreater(len(self.synthesize(client, {"text": "Still here."})), 0)

    def test_ssml_is_spoken_as_the_http_api_speaks_it(self):
        client = self.client()
        document = '<speak>Hello <break time="300ms"/><prosody rate="slow">world</prosody>.</speak>'
        pcm = self.synthesize(client, {"text": document, "text_format": "ssml"})
        self.assertEqual(pcm, self.http_pcm_of({"ssml": document, "voice": "slt"}))
        # A document that is not well-formed gets the HTTP API's message.
        broken = "<speak>Hello."
        try:
            self.http_pcm_of({"ssml": broken})
            self.fail("the HTTP API spoke a broken document")
        except urllib.error.HTTPError as refusal:
            expected = json.loads(refusal.read())["error"]
        self.assertTrue(expected.startswith("SSML: "))
        client.send("synthesize", {"text": broken, "text_format": "ssml"})
        event_type, answer, _ = client.read()
        self.assertEqual((event_type, answer["text"]), ("error", expected))
        # A streaming session takes plain text only.
        client.send("synthesize-start", {"text_format": "ssml"})
        self.assertEqual(client.read()[1]["text"], "SSML input is not supported in a streaming session")

    def test_malformed_and_oversize_events_are_refused_and_close_the_connection(self):
        cases = [
            b"this is no JSON\n",
            b'{"data": {"text": "no type"}}\n',
            b'{"type": "synthesize", "data_length": 999999999}\n',
            b'{"type": "synthesize", "payload_length": -4}\n',
            b'{"type": "synthesize", "data_length": 4}\n[12]',
            b"{" + b" " * (70 * 1024),
        ]
        for bytes_sent in cases:
            with self.subTest(start=bytes_sent[:40]):
                client = self.client()
                client.sock.sendall(bytes_sent)
                event = client.read()
                self.assertIsNotNone(event)
                self.assertEqual(event[0], "error")
                self.assertTrue(event[1]["text"])
                self.assertIsNone(client.read())
        # The server goes on.
        self.assertGreater(len(self.synthesize(self.client(), {"text": "Fine."})), 0)

    def test_two_clients_at_once(self):
        texts = {"slt": "The first client asks for this sentence.", "ona": "El segon client demana aquesta frase."}
        expected = {voice: self.http_pcm(text, voice) for voice, text in texts.items()}
        results = {}

        def run(voice):
            client = Client(self.wyoming_port)
            try:
                client.send("synthesize", {"text": texts[voice], "voice": {"name": voice}})
                results[voice] = client.read_until({"audio-stop", "error"})
            finally:
                client.close()

        threads = [threading.Thread(target=run, args=(voice,)) for voice in texts]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(TIMEOUT)
        for voice in texts:
            self.assertEqual(audio_of(self, results[voice]), expected[voice])

    def test_clients_that_leave_mid_answer_leave_the_server_serving(self):
        # Two clients a moment apart each ask for a long text, read part of its audio and
        # close while the rest is still being written to them.
        text = " ".join("Sentence %d of the text is here." % n for n in range(25))

        def leave_mid_answer(delay):
            time.sleep(delay)
            client = Client(self.wyoming_port)
            try:
                client.send("synthesize", {"text": text})
                received = 0
                while received < 50000:
                    block = client.sock.recv(65536)
                    if not block:
                        break
                    received += len(block)
            finally:
                client.close()

        for delay in (0.02, 0.3) * 5:
            threads = [threading.Thread(target=leave_mid_answer, args=(start,)) for start in (0.0, delay)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(TIMEOUT)
            self.assertIsNone(self.server.poll(), "the server ended")
        self.assertGreater(len(self.synthesize(self.client(), {"text": "Still serving."})), 0)

    def test_status_counts_wyoming_connections_as_wyoming(self):
        clients = [self.client() for _ in range(3)]
        for client in clients:
            client.send("describe")
            self.assertEqual(client.read()[0], "info")
        with urllib.request.urlopen("http://127.0.0.1:%d/api/status" % self.http_port, timeout=TIMEOUT) as answer:
            connections = json.load(answer)["connections"]
        self.assertEqual(connections["wyoming"], 3, connections)
        self.assertEqual(connections["line"], 0, connections)
        with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.http_port, timeout=TIMEOUT) as answer:
            self.assertIn('tts_open_connections{front_end="wyoming"} 3', answer.read().decode())

    def test_a_client_that_leaves_stops_its_rendering(self):
        text = " ".join(["Sentence number %d is here, and it goes on for a while longer." % n for n in range(60)])
        client = Client(self.wyoming_port)
        client.send("synthesize", {"text": text})
        self.assertEqual(client.read()[0], "audio-start")
        self.assertEqual(client.read()[0], "audio-chunk")
        client.close()
        # The request ends as "client left" with only part of its audio rendered.
        deadline = time.monotonic() + TIMEOUT
        line = None
        while time.monotonic() < deadline and line is None:
            with open(self.log_path) as log:
                line = next((entry for entry in log if entry.rstrip().endswith("client left")), None)
            time.sleep(0.05)
        self.assertIsNotNone(line, "no request ended for a client that left")
        seconds = float(line.split("audio_s=")[1].split()[0])
        # Sixty such sentences are well over two minutes of speech.
        self.assertLess(seconds, 30.0, line)
        # Nothing of it goes on running.
        while True:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/status" % self.http_port, timeout=TIMEOUT) as answer:
                status = json.load(answer)
            if status["requests"]["in_progress"] == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(status["requests"]["in_progress"], 0, status)


class StopTest(unittest.TestCase):
    """A stop signal whose grace time (-g 1) ends while a Wyoming answer and an HTTP event
    stream are still being rendered: each client sees its answer cut short."""

    def test_answers_that_outlast_the_grace_time_end_as_failures(self):
        runtime = tempfile.mkdtemp(prefix="tts-wyoming-stop-")
        self.addCleanup(shutil.rmtree, runtime)
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "setup-demo.sh"), runtime], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, TTS_SERVER=SERVER))
        wyoming_port, http_port = free_port(), free_port()
        server = subprocess.Popen([SERVER, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(http_port),
                                   "-y", str(wyoming_port), "-g", "1"], cwd=runtime, stderr=subprocess.DEVNULL)
        self.addCleanup(server.kill)
        for port in (wyoming_port, http_port):
            for _ in range(500):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.02)
        text = " ".join("Sentence number %d is here, and it goes on for a while longer." % n for n in range(60))
        wyoming = Client(wyoming_port)
        self.addCleanup(wyoming.close)
        wyoming.send("synthesize", {"text": text})
        self.assertEqual(wyoming.read()[0], "audio-start")
        body = json.dumps({"text": text, "events": True}).encode()
        events = socket.create_connection(("127.0.0.1", http_port), timeout=TIMEOUT)
        self.addCleanup(events.close)
        events.sendall(b"POST /api/speech HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        received = events.recv(65536)
        self.assertTrue(received.startswith(b"HTTP/1.1 200"), received[:100])
        # Both answers are minutes of speech, each still in progress when the grace time
        # ends. The clients read from the stop on: the audio handed over before it may fill
        # the sockets' buffers, and the error that ends each answer can only follow it once
        # the client reads.
        server.terminate()
        wyoming_events = []
        http_blocks = [received]

        def read_wyoming():
            while (event := wyoming.read()) is not None:
                wyoming_events.append(event)

        def read_events():
            while block := events.recv(65536):
                http_blocks.append(block)

        readers = [threading.Thread(target=read_wyoming), threading.Thread(target=read_events)]
        for reader in readers:
            reader.start()
        self.assertEqual(server.wait(timeout=30), 1)
        for reader in readers:
            reader.join()
        types = [event[0] for event in wyoming_events]
        self.assertEqual(wyoming_events[-1][0], "error")
        self.assertEqual(wyoming_events[-1][1]["text"], "Server stopping")
        self.assertNotIn("audio-stop", types)
        received = b"".join(http_blocks)
        self.assertIn(b'event: error\ndata: {"error":"Server stopping"}', received)
        self.assertNotIn(b"event: end", received)
        self.assertFalse(received.endswith(b"0\r\n\r\n"), received[-40:])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    SERVER, SOURCE_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
