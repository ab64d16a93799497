#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""The line's page in a real headless Chromium, over a real temporary database that real
vardo-burn runs against vardo-sim fill: it follows the line without a reload, counts what
the record files hold, finds a device by its serial, shows a bench's name as text, keeps
to its token rule and answers a bad request with its reason."""

import csv
import io
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

BURN = os.environ.get("VARDO_BURN", "vardo-burn")
SIM = os.environ.get("VARDO_SIM", "vardo-sim")
LINE = os.environ.get("VARDO_LINE", "vardo-line")
HOSTILE_BENCH = "<img src=x onerror=alert(1)>"
SKIP = 77  # ctest's SKIP_RETURN_CODE
WAIT_S = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(done, timeout_s=WAIT_S, what="a condition"):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if done():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class LinePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vardo-line-page-")
        cls.processes = []
        cls.db_name = "vardo_page_" + secrets.token_hex(6)
        subprocess.run(["createdb", cls.db_name], check=True)
        cls.url = "postgresql://%s@%s:%s/%s" % (
            os.environ["PGUSER"], os.environ.get("PGHOST", "localhost"),
            os.environ.get("PGPORT", "5432"), cls.db_name)
        subprocess.run([BURN, "--database", cls.url, "--init-database"], check=True,
                       stdout=subprocess.DEVNULL)
        cls.image = os.path.join(cls.dir, "image.bin")
        with open(cls.image, "wb") as f:
            f.write(os.urandom(8 * 2048))
        cls.line_port = free_port()
        cls.line = cls.start([LINE, "--database", cls.url, "--listen",
                              "127.0.0.1:%d" % cls.line_port])
        cls.base = "http://127.0.0.1:%d" % cls.line_port
        wait_for(lambda: cls.answers(cls.base + "/"), what="vardo-line to listen")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(cls.dir, "chromium")):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                       options=options)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        for p in cls.processes:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        subprocess.run(["dropdb", "--force", cls.db_name])
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def start(cls, args, **kwargs):
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
        cls.processes.append(p)
        return p

    @classmethod
    def sim(cls, name, *faults):
        link = os.path.join(cls.dir, name)
        cls.start([SIM, "--link", link, *faults])
        wait_for(lambda: os.path.exists(link), what="the simulator " + name)
        return link

    @staticmethod
    def answers(url):
        try:
            urllib.request.urlopen(url, timeout=2).read()
            return True
        except urllib.error.HTTPError:
            return True  # it answered, if only to refuse
        except OSError:
            return False

    def bench(self, name, port, count, *extra):
        record = os.path.join(self.dir, "record-%d.csv" % len(self.processes))
        process = self.start([BURN, "-p", port, "-n", str(count), "--bench", name,
                              "--database", self.url, "--record", record, *extra, self.image])
        return process, record

    def tile_says(self, bench, station, text):
        # Looked up in one step: the page redraws its tiles as events come.
        def found():
            said = self.browser.execute_script(
                """for (const box of document.querySelectorAll('#benches .bench')) {
                     if (box.dataset.bench !== arguments[0]) continue;
                     for (const t of box.querySelectorAll('.tile'))
                       if (t.dataset.station === arguments[1]) return t.innerText;
                   }
                   return null;""", bench, station)
            return said is not None and text in said
        return found

    def table_rows(self, table, key):
        # Read in one step too: a table may be drawn again between two calls of the driver.
        return self.browser.execute_script(
            """return [...document.querySelectorAll(arguments[0] + ' tbody tr')].map((tr) =>
                 [tr.dataset[arguments[1]] ?? null,
                  [...tr.querySelectorAll('td')].map((td) => td.innerText)]);""", table, key)

    def severe_console_lines(self):
        return [e["message"] for e in self.browser.get_log("browser") if e["level"] == "SEVERE"]

    def test_the_line_as_it_burns(self):
        browser = self.browser
        browser.get(self.base + "/")
        self.assertEqual(browser.title, "Vardo line")

        # A bench that burns: its tile follows it without a reload.
        good = self.sim("sim-good")
        ledger = os.path.join(self.dir, "ledger")
        burn, record = self.bench("bench-a", good, 3, "--field",
                                  "serial@0x10:u32le:counter=5000..5999", "--ledger", ledger)
        marker = browser.execute_script("return window.performance.timeOrigin")
        WebDriverWait(browser, WAIT_S).until(
            lambda _: self.tile_says("bench-a", good, "burning block")())
        self.assertEqual(burn.wait(60), 0, burn.stderr.read().decode())
        WebDriverWait(browser, WAIT_S).until(lambda _: self.tile_says("bench-a", good, "done 3")())
        self.assertEqual(browser.execute_script("return window.performance.timeOrigin"), marker,
                         "the page was loaded again")

        # A station that times out, on a bench named as markup: shown as text, run as nothing.
        mute = self.sim("sim-mute", "--never-ack")
        hostile, _ = self.bench(HOSTILE_BENCH, mute, 1)
        WebDriverWait(browser, WAIT_S).until(
            lambda _: self.tile_says(HOSTILE_BENCH, mute, "timed out")())
        hostile.wait(60)
        titles = browser.execute_script(
            "return [...document.querySelectorAll('#benches h2')].map((h) => h.textContent)")
        self.assertTrue(any(t.startswith(HOSTILE_BENCH) for t in titles), titles)
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "#benches img"), [])

        with open(record, newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 3)

        # Yield for today: what the record file holds.
        browser.find_element(By.ID, "tab-yield").click()
        browser.find_element(By.CSS_SELECTOR, "[data-range=today]").click()

        def yield_row():
            for bench, cells in self.table_rows("#yield-table", "bench"):
                if bench == "bench-a":
                    return cells
            return None
        WebDriverWait(browser, WAIT_S).until(lambda _: yield_row() is not None)
        self.assertEqual(yield_row()[2:6], ["3", "3", "0", "100.0 %"])

        # Search by serial, from the one box.
        serial = rows[1]["serial"]
        box = browser.find_element(By.ID, "search")
        box.clear()
        box.send_keys(serial)
        browser.find_element(By.CSS_SELECTOR, "#search-form button").click()
        WebDriverWait(browser, WAIT_S).until(
            lambda _: browser.find_element(By.ID, "devices-count").text == "1 devices")
        found = self.table_rows("#devices-table", "record")
        self.assertEqual([record for record, _ in found], [rows[1]["record_id"]])

        # The export is the record file's rows.
        with urllib.request.urlopen(self.base + "/api/devices.csv?bench=bench-a") as r:
            exported = list(csv.DictReader(io.StringIO(r.read().decode())))
        self.assertEqual([(e["record_id"], e["serial"], e["result"]) for e in exported],
                         [(e["record_id"], e["serial"], e["result"]) for e in rows])

        self.assertEqual(self.severe_console_lines(), [])

    def test_a_bad_request_is_a_400_with_its_reason(self):
        for query, reason in (("/api/devices?per=1000000", "per is a number from 1 to 500"),
                              ("/api/devices?colour=red", 'unknown parameter \\"colour\\"'),
                              ("/api/per-hour?from=2016-01-01T00:00:00Z&to=2026-01-01T00:00:00Z",
                               "at most 400 days")):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(self.base + query)
            self.assertEqual(refused.exception.code, 400)
            self.assertIn(reason, refused.exception.read().decode())
        # And the server goes on.
        self.assertTrue(self.answers(self.base + "/api/now"))

    def test_every_page_allows_no_inline_script_and_no_other_host(self):
        with urllib.request.urlopen(self.base + "/") as r:
            policy = r.headers["Content-Security-Policy"]
        self.assertIn("default-src 'none'", policy)
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn("unsafe-inline", policy)

    def test_the_token_once_in_the_address_then_a_cookie(self):
        token = secrets.token_hex(16)
        token_file = os.path.join(self.dir, "token")
        with open(token_file, "w") as f:
            f.write(token + "\n")
        port = free_port()
        self.start([LINE, "--database", self.url, "--listen", "127.0.0.1:%d" % port,
                    "--token-file", token_file])
        base = "http://127.0.0.1:%d" % port
        wait_for(lambda: self.answers(base + "/"), what="the guarded server")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(base + "/api/now")
        self.assertEqual(refused.exception.code, 401)
        self.browser.get(base + "/?token=wrong")
        self.assertIn("access token", self.browser.find_element(By.TAG_NAME, "body").text)
        self.browser.get(base + "/?token=" + token)
        # Redirected to the address without it, with a cookie that keeps the page open.
        self.assertNotIn("token", self.browser.current_url)
        self.assertEqual(self.browser.title, "Vardo line")
        self.browser.get(base + "/")
        self.assertEqual(self.browser.title, "Vardo line")
        self.browser.get_log("browser")  # the refusals above are the test's own

    def test_the_shifts_are_set_once_for_the_line(self):
        port = free_port()
        self.start([LINE, "--database", self.url, "--listen", "127.0.0.1:%d" % port,
                    "--shifts", "19:00,07:00"])
        base = "http://127.0.0.1:%d" % port
        wait_for(lambda: self.answers(base + "/"), what="the server with its shifts")
        self.browser.get(base + "/")
        self.browser.find_element(By.ID, "tab-yield").click()
        began = lambda: self.browser.find_element(By.ID, "range-from").get_attribute("value")
        # The page learns the shifts from the server as it opens.
        WebDriverWait(self.browser, WAIT_S).until(lambda _: began()[-5:] in ("07:00", "19:00"))
        self.browser.find_element(By.CSS_SELECTOR, "[data-range=today]").click()
        self.browser.find_element(By.CSS_SELECTOR, "[data-range=shift]").click()
        hour = time.localtime().tm_hour
        self.assertEqual(began()[-5:], "07:00" if 7 <= hour < 19 else "19:00")
        self.browser.get_log("browser")

    def test_listening_beyond_the_loopback_needs_a_token_or_says_so(self):
        refused = subprocess.run([LINE, "--database", self.url, "--listen", "0.0.0.0:0"],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("needs --token-file or --no-token", refused.stderr)


def main():
    if not os.environ.get("PGUSER"):
        if os.environ.get("VARDO_NEED_DATABASE") == "1":
            print("no PostgreSQL server: run the suite under pg_virtualenv", file=sys.stderr)
            return 1
        print("skipped: no PostgreSQL server", file=sys.stderr)
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
