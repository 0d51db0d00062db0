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
import select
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
        started = time.monotonic()
        events = self.say(text)
        return events.wait((speechd.CallbackType.END,))[2] - started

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


class ModuleProcess:
    """sd_tts driven over its standard input and output, as speech-dispatcher drives it."""

    def __init__(self, config_text, root):
        self.config = os.path.join(root, "module-%d.conf" % id(self))
        with open(self.config, "w") as conf:
            conf.write(config_text)
        self.process = subprocess.Popen([MODULE, self.config], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.fd = self.process.stdout.fileno()
        self.pending = b""
        self.send("INIT\n")
        self.until(b"299 ")

    def send(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def line(self, timeout=TIMEOUT):
        # Read straight from the pipe, so that select() tells whether more has come.
        while b"\n" not in self.pending:
            if not select.select([self.fd], [], [], timeout)[0]:
                raise AssertionError("sd_tts said nothing for %s s" % timeout)
            block = os.read(self.fd, 65536)
            if not block:
                raise AssertionError("sd_tts closed its output")
            self.pending += block
        line, _, self.pending = self.pending.partition(b"\n")
        return line + b"\n"

    def until(self, *finals):
        """The lines up to the first that starts with one of `finals`, that one included."""
        lines = []
        while True:
            lines.append(self.line())
            if lines[-1].startswith(finals):
                return lines

    def silent_for(self, seconds):
        return not self.pending and not select.select([self.fd], [], [], seconds)[0]

    def speak(self, document):
        self.send("SPEAK\n")
        self.until(b"202 ")
        self.send(document + "\n.\n")
        reply = self.until(b"200 ", b"301 ")
        if reply != [b"200 OK SPEAKING\n"]:
            raise AssertionError("SPEAK answered %s" % reply)

    def close(self):
        self.send("QUIT\n")
        self.until(b"210 ")
        self.process.wait(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()


class ModuleProtocolTest(unittest.TestCase):
    """sd_tts on its own with the server, which asks for a bearer token."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tts-sd-module-")
        runtime = os.path.join(cls.root, "server")
        os.mkdir(runtime)
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "setup-demo.sh"), runtime], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, TTS_SERVER=SERVER))
        with open(os.path.join(cls.root, "token"), "w") as token:
            token.write("open-sesame\n")
        cls.http_port = free_port()
        cls.server_log = open(os.path.join(cls.root, "server.log"), "w")
        cls.server = subprocess.Popen([SERVER, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(cls.http_port),
                                       "-t", os.path.join(cls.root, "token")], cwd=runtime, stderr=cls.server_log)
        wait_for(lambda: port_open(cls.http_port), "the server's HTTP port")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)
        shutil.rmtree(cls.root, ignore_errors=True)

    def module(self, token=True):
        config = 'TtsServerUrl "http://127.0.0.1:%d"\n' % self.http_port
        if token:
            config += 'TtsTokenFile "token"\n'
        module = ModuleProcess(config, self.root)
        self.addCleanup(module.close)
        module.send("AUDIO\naudio_output_method=server\n.\n")
        self.assertTrue(module.until(b"203 ", b"300 ")[-1].startswith(b"203 OK AUDIO INITIALIZED"))
        return module

    def test_other_audio_methods_are_refused(self):
        module = ModuleProcess('TtsServerUrl "http://127.0.0.1:%d"\n' % self.http_port, self.root)
        self.addCleanup(module.close)
        module.send("AUDIO\naudio_output_method=pulse\n.\n")
        lines = module.until(b"203 ", b"300 ")
        self.assertEqual(lines[-1], b"300 MODULE ERROR\n")
        self.assertIn(b"audio_output_method=server", lines[-2])

    def test_voices_with_the_token(self):
        module = self.module()
        module.send("LIST VOICES\n")
        lines = module.until(b"200 ", b"304 ")
        self.assertEqual(lines, [b"200-slt\ten-US\tnone\n", b"200-ona\tca-ES\tnone\n", b"200 OK VOICE LIST SENT\n"])

    def test_without_the_token_the_message_ends_without_sound(self):
        module = self.module(token=False)
        module.speak("<speak>Hello.</speak>")
        lines = module.until(b"702 ", b"703 ")
        self.assertEqual(lines, [b"701 BEGIN\n", b"702 END\n"])

    def test_marks_come_between_the_audio_in_order(self):
        module = self.module()
        module.speak('<speak>One two three.<mark name="__spd_1"/> Four <mark name="m"/>five.</speak>')
        lines = [line for line in module.until(b"702 ", b"703 ") if not line.startswith(b"705-")]
        self.assertEqual(lines[-1], b"702 END\n")
        marks = [line for line in lines if line.startswith(b"700-")]
        self.assertEqual(marks, [b"700-__spd_1\n", b"700-m\n"])
        first = lines.index(b"700-__spd_1\n")
        second = lines.index(b"700-m\n")
        for start, end in ((0, first), (first, second), (second, len(lines) - 1)):
            self.assertIn(b"705 AUDIO\n", lines[start:end], "no audio before, between or after the marks")

    def test_pause_stops_after_the_next_mark(self):
        module = self.module()
        module.speak('<speak>One two three four five six.<mark name="__spd_1"/> Seven eight nine ten.'
                     '<mark name="__spd_2"/> Eleven.</speak>')
        self.assertEqual(module.until(b"705 AUDIO")[0], b"701 BEGIN\n")
        module.send("PAUSE\n")
        lines = [line for line in module.until(b"702 ", b"703 ", b"704 ") if not line.startswith(b"705")]
        self.assertEqual(lines, [b"700-__spd_1\n", b"700 INDEX MARK\n", b"704 PAUSE\n"])
        self.assertTrue(module.silent_for(1.0), "an event after 704 PAUSE")

    def test_stop_is_the_last_event(self):
        module = self.module()
        module.speak("<speak>%s</speak>" % LONG_TEXT)
        module.until(b"705 AUDIO")
        module.send("STOP\n")
        self.assertEqual(module.until(b"702 ", b"703 ", b"704 ")[-1], b"703 STOP\n")
        self.assertTrue(module.silent_for(1.0), "an event after 703 STOP")
        # The next message speaks.
        module.speak("<speak>Next.</speak>")
        self.assertIn(b"705 AUDIO\n", module.until(b"702 ", b"703 "))

    def test_characters_and_keys_are_spoken(self):
        module = self.module()
        for command, argument in (("CHAR", "space"), ("CHAR", "?"), ("KEY", "shift_a"), ("KEY", "kp-enter")):
            module.send(command + "\n")
            module.until(b"202 ")
            module.send(argument + "\n.\n")
            lines = module.until(b"702 ", b"703 ")
            self.assertIn(b"705 AUDIO\n", lines, argument)
        module.send("CHAR\n")
        module.until(b"202 ")
        module.send("a\nb\n.\n")
        self.assertEqual(module.line(), b"305 DATA MORE THAN ONE LINE\n")


if __name__ == "__main__":
    if shutil.which("speech-dispatcher") is None or shutil.which("pulseaudio") is None:
        print("speech-dispatcher or pulseaudio is not installed (scripts/install-deps.sh installs them)")
        sys.exit(77)
    SERVER, MODULE, SOURCE_DIR = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
