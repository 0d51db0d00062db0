#!/usr/bin/env python3
"""The web page in real headless Chromium against the real server process with Debian's
Festival and the demo runtime:
- plain text: choose the voice, type, press Speak with the keyboard; the highlight moves
  from word to word to the last one while the streamed audio plays; the audio element holds
  a playable source, the phone timeline and the pitch contour over the whole answer were
  drawn and the words are shown; the download is the player's WAVE, speech.wav;
- the download's format and rate: each choice gives a file named with its extension whose
  bytes ffprobe and ffmpeg read as that format at that rate, as long as the answer;
- an SSML document: spoken, its words shown, and the highlighted word follows the player's
  position from word to word, each word starting where the server puts a mark before it,
  to the last word at the end;
- refused documents: the status line shows the server's own reason, the document is marked
  invalid and the cursor is put in it.
Saves a screenshot beside the build. Exits 77 (skipped) when Chromium, its driver, Selenium,
Festival or ffmpeg is missing."""

import base64

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FESTIVAL = "/usr/bin/festival"
FFMPEG = "/usr/bin/ffmpeg"
FFPROBE = "/usr/bin/ffprobe"
ANSWER_RATE = 16000
# The frame of a marked-up text's pitch contour (the page marks every text it speaks).
CONTOUR_FRAME_MS = 5
# Download choices: format, rate, and what ffprobe calls the file's format and codec.
DOWNLOADS = [("mp3", 24000, "mp3", "mp3"), ("flac", 44100, "flac", "flac"), ("opus", 48000, "ogg", "opus")]


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_runtime(directory, source_dir, server_path):
    environment = dict(os.environ, TTS_SERVER=os.path.abspath(server_path))
    subprocess.run(["/bin/bash", os.path.join(source_dir, "scripts", "setup-demo.sh"), directory],
                   env=environment, check=True, stdout=subprocess.DEVNULL)


def wait_for_page(url, server):
    for _ in range(250):
        if server.poll() is not None:
            raise RuntimeError("the server ended at start-up")
        try:
            with urllib.request.urlopen(url, timeout=1) as answer:
                return answer.read()
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("the server does not answer " + url)


def post_json(url, body):
    """The status and the JSON answer of a POST of `body` to `url`."""
    request = urllib.request.Request(url, data=json.dumps(body).encode(), headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as error:
        return error.code, json.load(error)


# An SSML document with a break, prosody, emphasis, a number read as several words, a sub
# and a mark of its own named like the page's, and the words the page shows for it.
SPOKEN_DOCUMENT = ('<speak xml:lang="en-US">Call me <break time="200ms"/>at '
                   '<prosody rate="slow" pitch="+2st">123 Main</prosody> <emphasis>Street</emphasis>, '
                   'said the <sub alias="World Wide Web Consortium">W3C</sub> today.<mark name="_w0"/></speak>')
SPOKEN_WORDS = ["Call", "me", "at", "123", "Main", "Street,", "said", "the", "W3C", "today."]
# The same document with a mark of the test's own before each of those words.
MARKED_DOCUMENT = ('<speak xml:lang="en-US"><mark name="0"/>Call <mark name="1"/>me <break time="200ms"/>'
                   '<mark name="2"/>at <prosody rate="slow" pitch="+2st"><mark name="3"/>123 <mark name="4"/>Main'
                   '</prosody> <emphasis><mark name="5"/>Street</emphasis>, <mark name="6"/>said <mark name="7"/>the '
                   '<mark name="8"/><sub alias="World Wide Web Consortium">W3C</sub> <mark name="9"/>today.'
                   '<mark name="_w0"/></speak>')

# Documents the server refuses: one the browser cannot read either (sent as written), and
# one that only the server refuses (sent again as written after the page's marked copy).
REFUSED_DOCUMENTS = [
    "<speak>Hello\n  <break time=\"1s\">world</speak>",
    "<!DOCTYPE speak [<!ENTITY name \"me\">]>\n<speak>Call &name;.</speak>",
]


class Page:
    def __init__(self, driver, base_url):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver = driver
        self.base_url = base_url
        self.by = By
        self.wait = WebDriverWait(driver, 60)
        self.failures = []

    def element(self, element_id):
        return self.driver.find_element(self.by.ID, element_id)

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    def audio_source(self):
        return self.driver.execute_script("return document.getElementById('audio').src;")

    def wait_for_new_audio(self, previous):
        self.wait.until(lambda d: d.execute_script(
            "const a = document.getElementById('audio');"
            "return a.src !== arguments[0] && a.src.startsWith('blob:') && a.readyState >= 1 &&"
            " isFinite(a.duration) && a.duration > 0 && !document.getElementById('speak').disabled;", previous))
        return self.driver.execute_script("return document.getElementById('audio').duration;")

    def wait_for_answer(self):
        self.wait.until(lambda d: not d.find_element(self.by.ID, "speak").get_attribute("disabled")
                        and d.find_element(self.by.ID, "status").text not in ("", "Speaking..."))

    def shown_words(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#words .word')].map((w) => w.textContent);")

    def highlighted_at(self, seconds):
        """Moves the player to `seconds` and answers the index of the highlighted word (-1: none)."""
        return self.driver.execute_async_script(
            "const [seconds, done] = arguments;"
            "const player = document.getElementById('audio');"
            "player.addEventListener('seeked', () => setTimeout(() => {"
            "  const current = document.querySelector('#words .word[aria-current=\"true\"]');"
            "  done(current ? Number(current.dataset.index) : -1); }, 0), { once: true });"
            "player.currentTime = seconds;", seconds)

    def follow_live_playback(self, word_count):
        """The highlighted words seen while the streamed audio plays, until the last one."""
        seen = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            current = self.driver.execute_script(
                "const c = document.querySelector('#words .word[aria-current=\"true\"]');"
                "return c ? Number(c.dataset.index) : -1;")
            if not seen or seen[-1] != current:
                seen.append(current)
            if current == word_count - 1:
                break
            time.sleep(0.03)
        if self.driver.execute_script("return audioContext && audioContext.state;") != "running":
            print("the browser plays no audio here: the live highlight is not checked")
            return seen
        self.check(seen[-1] == word_count - 1, "the live highlight stops at %r" % seen)
        self.check(seen == sorted(seen) and len(seen) > 3, "the live highlight goes %r" % seen)
        return seen

    def speak_text(self):
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select
        self.wait.until(lambda d: len(Select(d.find_element(self.by.ID, "voice")).options) > 0)
        Select(self.element("voice")).select_by_value("slt")
        Select(self.element("emotion-start")).select_by_value("happiness")
        text = self.element("text")
        text.clear()
        text.send_keys("Hello from the browser. Two sentences.")
        # Speak is reached and pressed with the keyboard alone.
        text.send_keys(Keys.TAB, Keys.ENTER)
        live = self.follow_live_playback(6)
        duration = self.wait_for_new_audio("")
        self.wait.until(lambda d: d.find_element(self.by.ID, "timeline").get_attribute("data-phones"))
        phones = int(self.element("timeline").get_attribute("data-phones"))
        # Pixels the timeline painted: a drawn canvas is no longer blank.
        painted = self.driver.execute_script(
            "const c = document.getElementById('timeline');"
            "const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let n = 0; for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++n; return n;")
        status = self.element("status").text
        self.check(duration > 0, "the audio element has no duration")
        self.check(phones >= 3, "the timeline holds %d phones" % phones)
        self.check(painted > 0, "the timeline canvas is blank")
        self.check("Request took" in status and "audio" in status, "the status line says %r" % status)
        self.check(self.element("download").is_displayed(), "the download link is hidden")
        self.check(self.element("download").get_attribute("download") == "speech.wav" and
                   self.element("download").get_attribute("href") == self.audio_source(),
                   "the WAVE download is not the player's speech.wav")
        frames, contour_pixels, contour_label = self.pitch_contour()
        self.check(abs(frames * CONTOUR_FRAME_MS - duration * 1000) <= CONTOUR_FRAME_MS,
                   "the pitch contour's %d frames do not cover %.3f s" % (frames, duration))
        self.check(contour_pixels > 200, "the pitch contour painted %d pixels" % contour_pixels)
        self.check("Hz to" in contour_label and "Hz, median" in contour_label,
                   "the pitch contour is labelled %r" % contour_label)
        words = self.shown_words()
        self.check(words == ["Hello", "from", "the", "browser.", "Two", "sentences."], "plain text shows %r" % words)
        self.check(self.highlighted_at(duration) == len(words) - 1, "the end of the text is not its last word")
        print("text: audio %.2f s, %d phones, %d pixels drawn, status %r, live highlight %r" %
              (duration, phones, painted, status, live))
        print("pitch: %d frames, %d pixels of the line, %r" % (frames, contour_pixels, contour_label))
        return duration

    def pitch_contour(self):
        """The contour's frames, the pixels of its line's colour and its label, once drawn."""
        self.wait.until(lambda d: d.find_element(self.by.ID, "pitch").get_attribute("data-frames"))
        canvas = self.element("pitch")
        pixels = self.driver.execute_script(
            "const c = document.getElementById('pitch');"
            "const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let n = 0; for (let i = 0; i < data.length; i += 4)"
            "  if (data[i + 3] > 0 && data[i + 2] - data[i] > 100) ++n; return n;")
        return int(canvas.get_attribute("data-frames")), pixels, canvas.get_attribute("aria-label")

    def choose_downloads(self, duration):
        """Each download choice: the file the link gives, decoded."""
        from selenium.webdriver.support.ui import Select
        link = self.element("download")
        for format_name, rate, container, codec in DOWNLOADS:
            Select(self.element("download-format")).select_by_value(format_name)
            Select(self.element("download-rate")).select_by_value(str(rate))
            name = "speech." + format_name
            offered = "Download the audio (%s, %d Hz)" % (name, rate)
            # The link is hidden while the file is fetched, and then names it.
            self.wait.until(lambda d: link.is_displayed() and link.text == offered)
            self.check(link.get_attribute("download") == name and link.get_attribute("href") != self.audio_source(),
                       "the link offers %r at %r" % (link.get_attribute("download"), link.get_attribute("href")))
            encoded = self.driver.execute_async_script(
                "const [url, done] = arguments;"
                "fetch(url).then((r) => r.arrayBuffer()).then((buffer) => {"
                "  const bytes = new Uint8Array(buffer); let text = '';"
                "  for (let i = 0; i < bytes.length; i += 8192)"
                "    text += String.fromCharCode(...bytes.subarray(i, i + 8192));"
                "  done(btoa(text)); });", link.get_attribute("href"))
            with tempfile.NamedTemporaryFile(suffix="." + format_name) as file:
                file.write(base64.b64decode(encoded))
                file.flush()
                probe = json.loads(subprocess.run(
                    [FFPROBE, "-v", "error", "-show_format", "-show_streams", "-of", "json", file.name],
                    check=True, capture_output=True).stdout)
                pcm = subprocess.run([FFMPEG, "-v", "error", "-i", file.name, "-f", "s16le", "-ac", "1", "-"],
                                     check=True, capture_output=True).stdout
            stream = probe["streams"][0]
            # Opus decoders give 48 kHz whatever the rate encoded.
            decoded_seconds = len(pcm) / 2 / int(stream["sample_rate"])
            self.check(probe["format"]["format_name"] == container and stream["codec_name"] == codec and
                       int(stream["sample_rate"]) == rate,
                       "%s at %d Hz downloads as %s/%s at %s Hz" % (name, rate, probe["format"]["format_name"],
                                                                    stream["codec_name"], stream["sample_rate"]))
            self.check(abs(decoded_seconds - duration) < 0.05,
                       "%s lasts %.3f s, the answer %.3f s" % (name, decoded_seconds, duration))
            print("download: %s, %s/%s at %s Hz, %.3f s" %
                  (name, probe["format"]["format_name"], stream["codec_name"], stream["sample_rate"], decoded_seconds))

    def choose_ssml(self):
        from selenium.webdriver.common.keys import Keys
        # The input kind is a radio group: the arrow key moves from plain text to SSML.
        self.element("input-text").send_keys(Keys.ARROW_RIGHT)
        self.check(self.element("input-ssml").is_selected(), "the arrow key does not choose SSML")
        self.check(self.element("ssml").is_displayed() and not self.element("text").is_displayed(),
                   "SSML mode does not show the document in place of the text")

    def enter_document(self, document):
        box = self.element("ssml")
        box.clear()
        # Set as one value: typing a document key by key is slow.
        self.driver.execute_script("arguments[0].value = arguments[1];", box, document)

    def speak_document(self):
        self.enter_document(SPOKEN_DOCUMENT)
        previous = self.audio_source()
        self.element("speak").click()
        duration = self.wait_for_new_audio(previous)
        self.wait_for_answer()
        status = self.element("status")
        self.check("Request took" in status.text and "error" not in status.get_attribute("class"),
                   "SSML mode's status line says %r" % status.text)
        words = self.shown_words()
        self.check(words == SPOKEN_WORDS, "the document shows the words %r" % words)

        # Where the server puts a mark before each word of the same document.
        code, timings = post_json(self.base_url + "api/timings", {"ssml": MARKED_DOCUMENT, "voice": "slt",
                                                                  "emotion": "emo-start:happiness"})
        self.check(code == 200, "the marked document's timings: %d %r" % (code, timings))
        expected = {int(mark["name"]): mark["start_ms"] for mark in timings.get("marks", []) if mark["name"].isdigit()}
        self.check(abs(timings.get("duration_ms", 0) - duration * 1000) < 1,
                   "the page's audio lasts %.1f ms, the server's %.1f ms" % (duration * 1000, timings.get("duration_ms", 0)))
        starts = self.driver.execute_script(
            "return [...document.querySelectorAll('#words .word')].map((w) => Number(w.dataset.startMs));")
        self.check(len(starts) == len(SPOKEN_WORDS), "the words carry %d start times" % len(starts))
        for index, start_ms in enumerate(starts):
            self.check(abs(start_ms - expected.get(index, -1e9)) < 0.1,
                       "%r starts at %.1f ms on the page, at %s ms by the server's mark" %
                       (SPOKEN_WORDS[index], start_ms, expected.get(index)))
            # The word is highlighted from a moment after its start until the next one starts.
            following = starts[index + 1] if index + 1 < len(starts) else duration * 1000
            if following - start_ms > 2:
                for at_ms in (start_ms + 1, (start_ms + following) / 2):
                    shown = self.highlighted_at(at_ms / 1000)
                    self.check(shown == index, "at %.1f ms the page highlights word %d, not %d (%r)" %
                               (at_ms, shown, index, SPOKEN_WORDS[index]))
        before_first = self.highlighted_at(0)
        self.check(before_first == -1, "the opening pause highlights word %d" % before_first)
        at_end = self.highlighted_at(duration)
        self.check(at_end == len(SPOKEN_WORDS) - 1, "the end of the audio highlights word %d" % at_end)
        sweep = [self.highlighted_at(duration * step / 40) for step in range(41)]
        self.check(sweep == sorted(sweep) and len(set(sweep)) >= len(SPOKEN_WORDS) // 2,
                   "the highlight goes back or stands still: %r" % sweep)
        print("ssml: audio %.2f s, words at %r ms" % (duration, starts))

    def refuse_documents(self):
        for document in REFUSED_DOCUMENTS:
            code, answer = post_json(self.base_url + "api/speech", {"ssml": document, "voice": "slt"})
            self.check(code == 400 and answer.get("error", "").startswith("SSML: "),
                       "the server answers %d %r for %r" % (code, answer, document))
            self.enter_document(document)
            previous = self.audio_source()
            self.element("speak").click()
            self.wait_for_answer()
            status = self.element("status")
            self.check(status.text == answer.get("error"), "the page shows %r for the server's %r" %
                       (status.text, answer.get("error")))
            self.check("error" in status.get_attribute("class"), "the refusal is not shown as an error")
            box = self.element("ssml")
            self.check(box.get_attribute("aria-invalid") == "true", "the refused document is not marked invalid")
            self.check(self.driver.switch_to.active_element == box, "the cursor is not in the refused document")
            self.check(self.audio_source() == previous, "a refused document changed the audio")
            print("refused: %r" % status.text)


def main():
    if len(sys.argv) != 4:
        print("usage: browser_test.py <tts-server> <source dir> <screenshot file>")
        return 2
    server_path, source_dir, screenshot = sys.argv[1:]
    for program in (CHROMIUM, CHROMEDRIVER, FESTIVAL, FFMPEG, FFPROBE):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3-selenium is not installed")

    runtime = tempfile.mkdtemp(prefix="tts-browser-")
    make_runtime(runtime, source_dir, server_path)
    http_port = free_port()
    server = subprocess.Popen([server_path, "-a", "127.0.0.1", "-p", str(free_port()), "-w", str(http_port)],
                              cwd=runtime)
    driver = None
    try:
        url = "http://127.0.0.1:%d/" % http_port
        wait_for_page(url, server)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--autoplay-policy=no-user-gesture-required", "--window-size=1000,1700"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.set_script_timeout(30)
        driver.get(url)
        page = Page(driver, url)
        duration = page.speak_text()
        page.choose_downloads(duration)
        page.choose_ssml()
        page.speak_document()
        driver.save_screenshot(screenshot)
        page.refuse_documents()
        print("screenshot " + screenshot)
        for failure in page.failures:
            print("FAILED: " + failure)
        return 1 if page.failures else 0
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait(timeout=20)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
