#!/usr/bin/env python3
"""sd_tts with the real speech-dispatcher, as a screen reader uses it.

The test starts its own services: the server with Debian's Festival and the demo voices
(HTTP on a free port), a private PulseAudio with a null sink whose monitor is recorded, and
speech-dispatcher in a private configuration and module folder holding only sd_tts. It
talks to speech-dispatcher through python3-speechd.

PulseAudio refuses nothing as root but warns; it is started with its own XDG_RUNTIME_DIR
and HOME, so it neither needs nor touches a desktop session's.

Usage: speechd_test.py <tts-server> <sd_tts> <source dir>"""

import array
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import speechd

SERVER = None
MODULE = None
SOURCE_DIR = None
TIMEOUT = 60
RECORD_RATE = 16000
SINK = "tts_test"
LONG_TEXT = " ".join(["This sentence is one of many in a long text that goes on for a while."] * 12)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(predicate, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Recorder:
    """The null sink's monitor, recorded as 16 kHz mono samples with their arrival times."""

    def __init__(self, env):
        self.process = subprocess.Popen(["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le",
                                         "--rate=%d" % RECORD_RATE, "--channels=1", "--latency-msec=20"],
                                        stdout=subprocess.PIPE, env=env)
        self.lock = threading.Lock()
        self.samples = array.array("h")
        self.started = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            block = self.process.stdout.read(640)
            if not block:
                return
            with self.lock:
                if self.started is None:
                    self.started = time.monotonic()
                self.samples.frombytes(block[:len(block) // 2 * 2])

    def now(self):
        """The index of the next sample to be recorded."""
        with self.lock:
            return len(self.samples)

    def rms(self, start, end):
        with self.lock:
            part = self.samples[start:end]
        if not part:
            return 0.0
        return math.sqrt(sum(s * s for s in part) / len(part))

    def speech_seconds(self, start, end, threshold=300):
        """How long the recording between two indices is louder than silence, in 20 ms frames."""
        frame = RECORD_RATE // 50
        with self.lock:
            part = self.samples[start:end]
        loud = 0
        for offset in range(0, len(part) - frame + 1, frame):
            window = part[offset:offset + frame]
            if math.sqrt(sum(s * s for s in window) / frame) > threshold:
                loud += 1
        return loud / 50.0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Events:
    """The callbacks of one message, with their times."""

    def __init__(self):
        self.lock = threading.Condition()
        self.events = []

    def __call__(self, event_type, index_mark=None):
        with self.lock:
            self.events.append((event_type, index_mark, time.monotonic()))
            self.lock.notify_all()

    def wait(self, event_types, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for event in self.events:
                    if event[0] in event_types:
                        return event
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("no %s within %s s; got %s" % (event_types, timeout, self.types()))
                self.lock.wait(remaining)

    def types(self):
        with self.lock:
            return [event[0] for event in self.events]

    def marks(self):
        with self.lock:
            return [(event[1], event[2]) for event in self.events if event[0] == speechd.CallbackType.INDEX_MARK]


FINISHED = (speechd.CallbackType.END, speechd.CallbackType.CANCEL)
ALL_EVENTS = (speechd.CallbackType.BEGIN, speechd.CallbackType.END, speechd.CallbackType.CANCEL,
              speechd.CallbackType.INDEX_MARK)


class SpeechDispatcherTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tts-speechd-")
        cls.runtime = os.path.join(cls.root, "server")
        os.mkdir(cls.runtime)
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "setup-demo.sh"), cls.runtime], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, TTS_SERVER=SERVER))
        cls.http_port = free_port()
        cls.server_log = open(os.path.join(cls.root, "server.log"), "w")
        cls.start_server()

        cls.env = dict(os.environ)
        run_dir = os.path.join(cls.root, "xdg")
        home = os.path.join(cls.root, "home")
        os.mkdir(run_dir, 0o700)
        os.mkdir(home)
        cls.env.update(XDG_RUNTIME_DIR=run_dir, HOME=home, PULSE_SERVER="unix:" + os.path.join(run_dir, "pulse", "native"))
        cls.env.pop("DISPLAY", None)
        cls.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        cls.pulse_log = open(os.path.join(cls.root, "pulseaudio.log"), "w")
        cls.pulse = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                      "--log-target=stderr", "--load=module-native-protocol-unix",
                                      "--load=module-null-sink sink_name=" + SINK], env=cls.env, stderr=cls.pulse_log)
        wait_for(lambda: subprocess.run(["pactl", "list", "short", "sinks"], env=cls.env, capture_output=True,
                                        text=True).stdout.find(SINK) >= 0, "PulseAudio's null sink")
        subprocess.run(["pactl", "set-default-sink", SINK], env=cls.env, check=True)
        cls.recorder = Recorder(cls.env)

        config = os.path.join(cls.root, "speechd")
        modules = os.path.join(cls.root, "modules")
        os.makedirs(os.path.join(config, "modules"))
        os.mkdir(modules)
        os.symlink(MODULE, os.path.join(modules, "sd_tts"))
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            conf.write('AudioOutputMethod "pulse"\nDefaultModule "tts"\nDefaultLanguage "en"\nLogLevel 4\n')
        with open(os.path.join(config, "modules", "tts.conf"), "w") as conf:
            conf.write('TtsServerUrl "http://127.0.0.1:%d"\n' % cls.http_port)
        cls.socket_path = os.path.join(cls.root, "speechd.sock")
        cls.speechd_log = open(os.path.join(cls.root, "speech-dispatcher.log"), "w")
        cls.speechd = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", config, "-m", modules,
                                        "-c", "unix_socket", "-S", cls.socket_path, "-L", cls.root],
                                       env=cls.env, stdout=cls.speechd_log, stderr=subprocess.STDOUT)
        wait_for(lambda: os.path.exists(cls.socket_path), "speech-dispatcher's socket")
        cls.client = speechd.SSIPClient("tts-test", address="unix_socket:" + cls.socket_path, autospawn=False)
        cls.client.set_output_module("tts")
        cls.client.set_language("en")
        # The first message wakes PulseAudio's sink and speech-dispatcher's playback.
        events = Events()
        cls.client.speak("Ready.", callback=events, event_types=ALL_EVENTS)
        events.wait(FINISHED)

    @classmethod
    def start_server(cls):
        cls.server = subprocess.Popen([SERVER, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(cls.http_port),
                                       "-v"], cwd=cls.runtime, stderr=cls.server_log)
        wait_for(lambda: port_open(cls.http_port), "the server's HTTP port")

    @classmethod
    def tearDownClass(cls):
        for closing in (lambda: cls.client.close(), cls.recorder.stop):
            try:
                closing()
            except Exception:
                pass
        for process in (cls.speechd, cls.pulse, cls.server):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if os.environ.get("TTS_KEEP_TEST_FOLDER"):
            print("test folder kept:", cls.root, file=sys.stderr)
        else:
            shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.client.set_data_mode(speechd.DataMode.TEXT)
        self.client.set_rate(0)
        self.client.set_punctuation(speechd.PunctuationMode.NONE)

    def say(self, text, timeout=TIMEOUT):
        events = Events()
        self.client.speak(text, callback=events, event_types=ALL_EVENTS)
        events.wait(FINISHED, timeout)
        return events

    def test_voices_are_listed_with_their_languages(self):
        voices = {voice[0]: voice[1] for voice in self.client.list_synthesis_voices()}
        self.assertEqual(voices.get("slt"), "en-US", voices)
        self.assertEqual(voices.get("ona"), "ca-ES", voices)

    def test_text_is_spoken_between_begin_and_end_and_is_speech(self):
        start = self.recorder.now()
        events = self.say("Hello world. This is a test of the speech dispatcher module.")
        self.assertEqual(events.types()[0], speechd.CallbackType.BEGIN)
        self.assertEqual(events.types()[-1], speechd.CallbackType.END)
        time.sleep(0.3)
        speech = self.recorder.speech_seconds(start, self.recorder.now())
        self.assertGreater(speech, 1.0, "the recorded sound is silence")

    def test_ssml_marks_come_in_order_at_their_places(self):
        self.client.set_data_mode(speechd.DataMode.SSML)
        events = self.say('<speak>First <mark name="one"/>there is a rather long stretch of words here '
                          '<mark name="two"/>and then <mark name="three"/>the end.</speak>')
        marks = events.marks()
        self.assertEqual([name for name, _ in marks], ["one", "two", "three"], events.types())
        begin = events.wait((speechd.CallbackType.BEGIN,))[2]
        end = events.wait((speechd.CallbackType.END,))[2]
        times = [begin] + [when for _, when in marks] + [end]
        self.assertEqual(times, sorted(times))
        # The long stretch between "one" and "two" is played between their callbacks.
        self.assertGreater(marks[1][1] - marks[0][1], 1.0)
        self.assertGreater(end - marks[2][1], 0.2)

    def test_cancel_during_a_long_text_stops_at_once(self):
        events = Events()
        start = self.recorder.now()
        self.client.speak(LONG_TEXT, callback=events, event_types=ALL_EVENTS)
        events.wait((speechd.CallbackType.BEGIN,))
        wait_for(lambda: self.recorder.speech_seconds(start, self.recorder.now()) > 0.5, "the first sound")
        cancelled_at = time.monotonic()
        self.client.cancel()
        event = events.wait(FINISHED, 5)
        self.assertEqual(event[0], speechd.CallbackType.CANCEL)
        self.assertLess(event[2] - cancelled_at, 0.3)
        time.sleep(0.5)
        after = self.recorder.now()
        time.sleep(1.0)
        self.assertLess(self.recorder.speech_seconds(after, self.recorder.now()), 0.1, "the sound went on")
        # And the module speaks again at once.
        self.assertEqual(self.say("Again.").types()[-1], speechd.CallbackType.END)

    def played_seconds(self, text, rate):
        self.client.set_rate(rate)
        events = self.say(text)
        return events.wait((speechd.CallbackType.END,))[2] - events.wait((speechd.CallbackType.BEGIN,))[2]

    def test_rate_100_plays_in_under_half_the_time_of_rate_0(self):
        sentence = "The quick brown fox jumps over the lazy dog near the quiet river bank."
        normal = self.played_seconds(sentence, 0)
        fast = self.played_seconds(sentence, 100)
        self.assertLess(fast, normal / 2, (normal, fast))

    def test_a_single_character_is_spoken(self):
        for character in ("x", "?"):
            start = self.recorder.now()
            self.client.char(character)
            # A letter's name is short: a few 20 ms frames above silence.
            wait_for(lambda: self.recorder.speech_seconds(start, self.recorder.now()) > 0.05,
                     "the sound of character " + character, 20)

    def test_punctuation_all_speaks_the_names(self):
        plain_start = self.recorder.now()
        self.say("A, b.")
        time.sleep(0.3)
        plain = self.recorder.speech_seconds(plain_start, self.recorder.now())
        self.client.set_punctuation(speechd.PunctuationMode.ALL)
        named_start = self.recorder.now()
        self.say("A, b.")
        time.sleep(0.3)
        named = self.recorder.speech_seconds(named_start, self.recorder.now())
        self.assertGreater(named, plain + 0.3, (plain, named))

    def test_z_server_killed_then_back(self):
        self.server.kill()
        self.server.wait()
        started = time.monotonic()
        events = self.say("Nobody hears this.", timeout=20)
        self.assertIn(events.types()[-1], FINISHED)
        self.assertLess(time.monotonic() - started, 10)
        type(self).start_server()
        start = self.recorder.now()
        events = self.say("The server is back.")
        self.assertEqual(events.types()[-1], speechd.CallbackType.END)
        time.sleep(0.3)
        self.assertGreater(self.recorder.speech_seconds(start, self.recorder.now()), 0.5)


if __name__ == "__main__":
    if shutil.which("speech-dispatcher") is None or shutil.which("pulseaudio") is None:
        print("speech-dispatcher or pulseaudio is not installed (scripts/install-deps.sh installs them)")
        sys.exit(77)
    SERVER, MODULE, SOURCE_DIR = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
