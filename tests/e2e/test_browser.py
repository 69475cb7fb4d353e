"""A real browser (headless Chromium) on a small web site served by the real `dualserv
--headless`: the style sheet applies, a JavaScript module and its import run, JSON is fetched,
WebAssembly compiles from its stream (only with its registered type), PNG and SVG images render
and the video seeks (only with byte ranges). The page reports to the server, as the path of one
last request; then a screenshot of the page, taken over the DevTools protocol, is kept in
tests/artifacts.

site/clip.webm is 4 s of a test pattern, 64x48, a key frame every half second, made with
    ffmpeg -f lavfi -i testsrc=size=64x48:rate=12:duration=4 -c:v libvpx -b:v 40k -g 6 -an clip.webm
"""

import base64
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import unittest
import urllib.parse
import urllib.request
import zlib

from devtools import DevToolsPage
from harness import DualServ

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "site")
ARTIFACTS = os.environ.get("DUALSERV_ARTIFACTS", os.path.join(HERE, "..", "artifacts"))
REPORT_TIMEOUT = 60
EXPECTED = {"css": True, "module": True, "json": True, "wasm": True, "png": True, "svg": True,
            "seekable": True, "seek": True}

# A module exporting add(i32, i32) -> i32.
ADD_WASM = bytes([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,                    # magic, version
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,              # type: (i32 i32) -> i32
    0x03, 0x02, 0x01, 0x00,                                            # function 0 has type 0
    0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,              # export "add"
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  # local.get 0 1, i32.add
])


def png(width, height, rgb):
    """A PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def chromium_command(profile, *extra):
    return ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--mute-audio", "--autoplay-policy=no-user-gesture-required",
            "--user-data-dir=" + profile, *extra]


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.server = DualServ()
        self.addCleanup(self.server.stop)
        www = self.server.http_folder
        for name in os.listdir(SITE):
            shutil.copy(os.path.join(SITE, name), www)
        with open(os.path.join(www, "pixel.png"), "wb") as f:
            f.write(png(8, 8, (200, 30, 30)))
        with open(os.path.join(www, "add.wasm"), "wb") as f:
            f.write(ADD_WASM)
        self.server.start()
        self.url = "http://127.0.0.1:%d/" % self.server.http_port
        self.profile = tempfile.mkdtemp(prefix="dualserv-chromium-")
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)

    def report(self):
        """The page's report from the request log; waits for it (bounded)."""
        for line in self.server.wait_for_stdout_line("GET/report/", REPORT_TIMEOUT) or []:
            return json.loads(urllib.parse.unquote(line[len("GET/report/"):]))
        return None

    def start_browser(self):
        """Starts Chromium on the site; returns it and the DevTools address of its page."""
        browser = subprocess.Popen(
            chromium_command(self.profile, "--window-size=800,600", "--hide-scrollbars",
                             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                             self.url),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end_browser, browser)
        silent = threading.Timer(REPORT_TIMEOUT, browser.kill)  # bounds the wait below
        silent.start()
        self.addCleanup(silent.cancel)
        for line in browser.stderr:
            found = re.search(r"DevTools listening on ws://127\.0\.0\.1:(\d+)/", line)
            if found:
                break
        else:
            self.fail("the browser did not open its DevTools port")
        threading.Thread(target=browser.stderr.read, daemon=True).start()  # keep it drained
        with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % found.group(1),
                                    timeout=REPORT_TIMEOUT) as answer:
            pages = [t for t in json.load(answer) if t["type"] == "page"]
        return browser, pages[0]["webSocketDebuggerUrl"]

    @staticmethod
    def end_browser(browser):
        browser.kill()
        browser.wait()
        browser.stderr.close()

    def test_site_in_a_real_browser(self):
        browser, page_address = self.start_browser()
        report = self.report()
        self.assertEqual(report, EXPECTED, "requests: %s" % self.server.stdout_lines())
        page = DevToolsPage(page_address, REPORT_TIMEOUT)
        try:
            shot = page.call("Page.captureScreenshot", format="png")
        finally:
            page.close()
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "browser-site.png"), "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        log = self.server.stdout_lines()
        for name in ("style.css", "app.mjs", "sum.mjs", "data.json", "add.wasm", "pixel.png",
                     "shape.svg", "clip.webm"):
            self.assertIn("GET/" + name, log)


if __name__ == "__main__":
    unittest.main()
