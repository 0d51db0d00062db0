#!/usr/bin/env python3
"""The web page in real headless Chromium against the real server process (fake
Festival): choose the voice, type, press Speak with the keyboard, and check that the
audio element holds a playable source and that the phone timeline was drawn. Saves a
screenshot beside the build. Exits 77 (skipped) when Chromium, its driver or Selenium
is missing."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SLT_VOICE = "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts/hts/cmu_us_slt_arctic_hts.htsvoice"


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_runtime(directory, source_dir):
    festival = os.path.join(directory, "festival")
    os.makedirs(os.path.join(festival, "lib"))
    os.symlink(os.path.join(source_dir, "tests", "server", "fake_festival.sh"), os.path.join(festival, "festival"))
    with open(os.path.join(directory, "config.cf"), "w") as config:
        config.write("voice\n{\n    name slt\n    data { path \"%s\" }\n"
                     "    parameters { sampling_rate 16000 fperiod 80 alpha 0.42 }\n"
                     "    transcription_mode festival\n    festival { script none.scm }\n"
                     "    emotion\n    {\n        emo_start happiness\n        emo_finish neutral\n"
                     "        f0_start 2\n        f0_finish 0\n        speed_start 1.2\n        speed_finish 1\n    }\n"
                     "}\n" % SLT_VOICE)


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


def main():
    if len(sys.argv) != 4:
        print("usage: browser_test.py <tts-server> <source dir> <screenshot file>")
        return 2
    server_path, source_dir, screenshot = sys.argv[1:]
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select, WebDriverWait
    except ImportError:
        skip("python3-selenium is not installed")

    runtime = tempfile.mkdtemp(prefix="tts-browser-")
    make_runtime(runtime, source_dir)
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
                         "--autoplay-policy=no-user-gesture-required", "--window-size=1000,900"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.get(url)
        wait = WebDriverWait(driver, 30)
        wait.until(lambda d: len(Select(d.find_element(By.ID, "voice")).options) > 0)
        Select(driver.find_element(By.ID, "voice")).select_by_value("slt")
        Select(driver.find_element(By.ID, "emotion-start")).select_by_value("happiness")

        text = driver.find_element(By.ID, "text")
        text.clear()
        text.send_keys("Hello from the browser. Two sentences.")
        # Speak is reached and pressed with the keyboard alone.
        text.send_keys(Keys.TAB, Keys.ENTER)

        wait.until(lambda d: d.execute_script(
            "const a = document.getElementById('audio');"
            "return a.src.startsWith('blob:') && a.readyState >= 1 && isFinite(a.duration) && a.duration > 0;"))
        duration = driver.execute_script("return document.getElementById('audio').duration;")
        wait.until(lambda d: d.find_element(By.ID, "timeline").get_attribute("data-phones"))
        phones = int(driver.find_element(By.ID, "timeline").get_attribute("data-phones"))
        # Pixels the timeline painted: a drawn canvas is no longer blank.
        painted = driver.execute_script(
            "const c = document.getElementById('timeline');"
            "const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let n = 0; for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++n; return n;")
        status = driver.find_element(By.ID, "status").text
        driver.save_screenshot(screenshot)

        failures = []
        if not duration > 0:
            failures.append("the audio element has no duration")
        if phones < 3:
            failures.append("the timeline holds %d phones" % phones)
        if painted == 0:
            failures.append("the timeline canvas is blank")
        if "Request took" not in status or "audio" not in status:
            failures.append("the status line says %r" % status)
        if not driver.find_element(By.ID, "download").is_displayed():
            failures.append("the download link is hidden")
        print("audio %.2f s, %d phones, %d pixels drawn, status %r, screenshot %s" %
              (duration, phones, painted, status, screenshot))
        for failure in failures:
            print("FAILED: " + failure)
        return 1 if failures else 0
    finally:
        if driver is not None:
            driver.quit()
        server.terminate()
        server.wait(timeout=20)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
