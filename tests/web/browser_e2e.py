#!/usr/bin/env python3
"""karstell-web in a real browser: headless Chromium (Selenium) against a real karstellserver
on a `karstell-data demo` directory and a real karstell-web.

Checks what a reader sees: login (a wrong password is refused), the plants page, a day page
with the diary's values, a month's CSV, a year plot of two parameters with the diary's data,
a session that no longer exists, refused plant numbers, and the page shown when every
workstation slot of the server is taken. The diary is read here straight from DATA32.TGB, so
what the pages show is compared with the file, not with the program that shows it.

With --screenshots DIR it also writes pictures of each page (1366x768 and 390 px wide).
Exit code 77 (skipped) when Chromium, its driver or Selenium are not installed.
"""
import argparse
import datetime
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request

SKIP = 77
RECORD = 2024
NO_VALUE = -999.0
DEMO_USER, DEMO_PASSWORD = "Besucher", "DEMO"
BUSY = "Alle Arbeitsplätze sind belegt. Bitte später erneut versuchen."

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed: skipped")
    sys.exit(SKIP)

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_diary(path):
    """date -> list of 253 values (index 1 at position 0)."""
    days = {}
    with open(path, "rb") as f:
        data = f.read()
    for at in range(0, len(data) - RECORD + 1, RECORD):
        values = struct.unpack_from("<253d", data, at)
        day, month, year = int(values[250]), int(values[251]), int(values[252])
        days[datetime.date(year, month, day)] = values
    return days


def is_missing(v):
    return -999.01 < v < -998.99


def german(v):
    """A value as the day page shows it: up to 15 significant digits, decimal comma."""
    text = "%.15g" % v
    if "e" in text:
        return text  # not in the demo diaries
    return text.replace(".", ",")


def german_number(text):
    return float(text.replace(",", "."))


def plant_names(ini_path):
    names, section = {}, ""
    with open(ini_path, "rb") as f:
        for raw in f.read().decode("cp1252").splitlines():
            line = raw.strip()
            if line.startswith("["):
                section = line.lower()
            elif section == "[multi]" and "=" in line:
                key, value = line.split("=", 1)
                if key.strip().lower().startswith("anlage"):
                    names[int(key.strip()[6:])] = value.strip()
    return names


class Check:
    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)


def wait_for_port(port, process, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if process.poll() is not None:
            raise RuntimeError("process ended early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("port %d not open" % port)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--screenshots")
    args = ap.parse_args()
    if not CHROMIUM or not DRIVER:
        print("chromium or chromium-driver is not installed: skipped")
        return SKIP

    build = os.path.abspath(args.build_dir)
    work = os.path.abspath(args.work_dir)
    shutil.rmtree(work, ignore_errors=True)
    data = os.path.join(work, "data")
    os.makedirs(data)
    for name in os.listdir(os.path.join(build, "templates")):
        shutil.copy(os.path.join(build, "templates", name), data)
    today = datetime.date.today()
    last_year = today.year - 1
    subprocess.run([os.path.join(build, "karstell-data"), "demo", data, "--from", "01.01.%d" % last_year,
                    "--seed", "7"], check=True, stdout=subprocess.DEVNULL)
    server_port, web_port = free_port(), free_port()
    with open(os.path.join(data, "karstellserver.ini"), "ab") as f:
        f.write(b"\r\n[TCP/IP]\r\nPort=%d\r\n" % server_port)
    web_ini = os.path.join(work, "karstell-web.ini")
    with open(web_ini, "w") as f:
        # A short idle time, so that the slot test need not wait a minute.
        f.write("[Server]\nAdresse=127.0.0.1\nPort=%d\nLeerlauf=1\nZeitlimit=3000\n" % server_port)

    # German dates in the browser's own date fields as well.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANGUAGE="de", LANG="de_DE.UTF-8")
    server = subprocess.Popen([os.path.join(build, "karstellserver"), "--headless", "--data-dir", data],
                              stdout=open(os.path.join(work, "server.log"), "wb"), stderr=subprocess.STDOUT, env=env)
    web_cmd = [os.path.join(build, "karstell-web"), "--config", web_ini, "--listen", "127.0.0.1:%d" % web_port]
    web_log = open(os.path.join(work, "web.log"), "ab")
    web = subprocess.Popen(web_cmd, stdout=web_log, stderr=subprocess.STDOUT, env=env)
    driver = None
    check = Check()
    try:
        wait_for_port(server_port, server)
        wait_for_port(web_port, web)
        base = "http://127.0.0.1:%d" % web_port
        diary = read_diary(os.path.join(data, "@_ANL1", "DATA32.TGB"))
        names = plant_names(os.path.join(data, "karstellserver.ini"))

        options = webdriver.ChromeOptions()
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1366,768", "--lang=de-DE",
                  "--disable-dev-shm-usage"):
            options.add_argument(a)
        options.binary_location = CHROMIUM
        driver = webdriver.Chrome(service=Service(DRIVER, env=env), options=options)
        driver.set_page_load_timeout(30)

        def fetch_status(path):
            return driver.execute_async_script(
                "var done = arguments[arguments.length - 1];"
                "fetch(arguments[0]).then(r => r.text().then(t => done([r.status, t])))"
                ".catch(e => done([0, String(e)]));", path)

        def login(password):
            driver.get(base + "/anmeldung")
            driver.find_element(By.ID, "benutzer").send_keys(DEMO_USER)
            driver.find_element(By.ID, "kennwort").send_keys(password)
            driver.find_element(By.CSS_SELECTOR, "form.login button").click()

        def shoot(name):
            if not args.screenshots:
                return
            os.makedirs(args.screenshots, exist_ok=True)
            for width, height, suffix in ((1366, 768, ""), (390, 844, "-390")):
                driver.set_window_size(width, height)
                time.sleep(0.5)
                driver.save_screenshot(os.path.join(args.screenshots, "web_" + name + suffix + ".png"))
            driver.set_window_size(1366, 768)

        # The headers every page carries.
        with urllib.request.urlopen(base + "/anmeldung") as r:
            check(r.headers["Content-Security-Policy"] == "default-src 'self'; frame-ancestors 'none'", "CSP header")
            check(r.headers["X-Content-Type-Options"] == "nosniff", "nosniff header")

        # A wrong password is refused.
        driver.get(base + "/anmeldung")
        shoot("anmeldung")
        login("FALSCH")
        check("Anmeldung fehlgeschlagen" in driver.page_source and driver.current_url.endswith("/anmeldung"),
              "wrong password refused")
        time.sleep(1.2)  # the login brake after one failure
        login(DEMO_PASSWORD)
        WebDriverWait(driver, 10).until(lambda d: d.current_url.endswith("/anlagen"))
        check(True, "login")

        # The plants page lists both demo plants.
        page = driver.find_element(By.TAG_NAME, "main").text
        check(names.get(1, "?") in page and names.get(2, "?") in page, "plants page lists both demo plants")
        first = min(diary)
        check(first.strftime("%d.%m.%Y") in page, "plants page shows the diary's first day")
        shoot("anlagen")

        # A day page shows the diary's values exactly.
        day = datetime.date(last_year, 6, 17)
        driver.get(base + "/tag?anlage=1&datum=" + day.isoformat())
        rows = {}
        for tr in driver.find_elements(By.CSS_SELECTOR, "table.day tbody tr"):
            cells = [td.text for td in tr.find_elements(By.TAG_NAME, "td")]
            rows[int(cells[0])] = cells
        values = diary[day]
        # Values with decimals first: they show whether the page passes them on exactly.
        with_values = [i for i in sorted(rows) if not is_missing(values[i - 1])]
        chosen = sorted(with_values, key=lambda i: float(values[i - 1]).is_integer())[:3]
        check(len(chosen) == 3, "three indexes with values on %s" % day)
        for index in chosen:
            check(rows[index][3] == german(values[index - 1]),
                  "day %s index %d shows %s (page: %s)" % (day, index, german(values[index - 1]), rows[index][3]))
        missing = [i for i in sorted(rows) if is_missing(values[i - 1])]
        if missing:
            check(rows[missing[0]][3] == "kein Wert", "a missing value shows 'kein Wert'")
        shoot("tag")

        # The month's CSV equals the diary's month.
        month = datetime.date(last_year, 3, 1)
        status, text = fetch_status("/monat.csv?anlage=1&monat=%04d-%02d" % (month.year, month.month))
        check(status == 200, "month CSV served")
        lines = text.lstrip("\ufeff").split("\r\n")
        indexes = [int(c) for c in lines[0].split(";")[1:-1]]
        body = [l for l in lines[3:] if l]
        days_in_month = [d for d in sorted(diary) if d.year == month.year and d.month == month.month]
        check(len(body) == len(days_in_month), "month CSV has every day of the month")
        same = True
        for line, d in zip(body, days_in_month):
            cells = line.split(";")
            same &= cells[0] == d.strftime("%d.%m.%Y")
            for index, cell in zip(indexes, cells[1:-1]):
                v = diary[d][index - 1]
                same &= (cell == "" and is_missing(v)) or (cell != "" and german_number(cell) == v)
        check(same and len(indexes) > 10, "month CSV values equal the diary (%d columns)" % len(indexes))
        driver.get(base + "/monat?anlage=1&monat=%04d-%02d" % (month.year, month.month))
        shoot("monat")

        # A year plot of two parameters draws the diary's data.
        # Two parameters of different units, so that the second axis is used.
        a = chosen[0]
        b = next((i for i in with_values if rows[i][2] != rows[a][2]), chosen[1])
        driver.get(base + "/verlauf?anlage=1&zeitraum=jahr&jahr=%d&p=%d&p=%d" % (last_year, a, b))
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.karstellPlot"))
        check(len(driver.find_elements(By.CSS_SELECTOR, "#plot canvas")) > 0, "the plot's canvas exists")
        rows = driver.execute_script("return window.karstellPlot.data.rows")
        check(len(rows) == (366 if last_year % 4 == 0 else 365), "one plot row per day of the year")
        same = True
        for row in rows:
            d = datetime.date.fromisoformat(row[0])
            for index, got in zip((a, b), row[1:]):
                v = diary[d][index - 1] if d in diary else NO_VALUE
                same &= (got is None and is_missing(v)) or (got is not None and got == v)
        check(same, "plot data equal the diary for indexes %d and %d" % (a, b))
        if args.screenshots:
            # The inflow against the air temperature: two units, two axes.
            driver.get(base + "/verlauf?anlage=1&zeitraum=jahr&jahr=%d&p=5&p=3" % last_year)
            WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.karstellPlot"))
            shoot("verlauf")

        check(driver.execute_script("return window.karstellPlot.data.axes.indexOf('y2') >= 0")
              == (rows[a][2] != rows[b][2]), "a second unit gets the second axis")
        # Refused requests (a 404 favicon, the failed login) are no fault of the page. dygraphs
        # measures the width of an em with a span styled inline ("margin: 0; padding: 0 0 0
        # 1em; border: 0;", the hash below); the policy blocks it, which only matters for
        # dashed lines in the legend, which these plots do not use.
        em_probe = "sha256-MJyOH6fkfzWPCLv2CfAAYjOtxkqoLBYZsmiMyy1D4sc="
        severe = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"
                  and e.get("source") != "network" and em_probe not in e.get("message", "")]
        check(not severe, "no script errors or blocked content: %s" % severe)

        # The page's own form keeps the choice in the address.
        driver.find_element(By.CSS_SELECTOR, "form.history button[type=submit]").click()
        WebDriverWait(driver, 20).until(lambda d: d.execute_script("return !!window.karstellPlot"))
        url = driver.current_url
        check("p=%d" % a in url and "p=%d" % b in url and "zeitraum=jahr" in url and "jahr=%d" % last_year in url,
              "the plot form puts the choice into the address: " + url)

        # Refused plant numbers.
        for plant in ("0", "100"):
            driver.get(base + "/tag?anlage=" + plant)
            status, _ = fetch_status("/tag?anlage=" + plant)
            check(status == 400 and "Ungültige Anlage" in driver.page_source, "plant %s gives 400" % plant)

        # No page names anything outside this server.
        for path in ("/anlagen", "/tag?anlage=1", "/monat?anlage=1", "/verlauf?anlage=1&p=%d" % a):
            driver.get(base + path)
            src = driver.page_source
            check("http://" not in src and "https://" not in src, "no external URL on " + path)

        # Every workstation slot taken: the busy page, at once.
        time.sleep(1.6)  # karstell-web lets its own connection go after a second of rest
        slots = []
        for _ in range(4):
            s = socket.create_connection(("127.0.0.1", server_port), timeout=5)
            greeting = s.recv(100)
            slots.append(s)
        check(greeting.startswith(b"Welcome"), "four workstations connected")
        started = time.time()
        driver.get(base + "/tag?anlage=1")
        check(BUSY in driver.find_element(By.TAG_NAME, "main").text, "busy page text")
        status, _ = fetch_status("/tag?anlage=1")
        check(status == 503 and time.time() - started < 10, "busy gives 503 without waiting")
        shoot("belegt")
        for s in slots:
            s.close()
        time.sleep(0.5)
        driver.get(base + "/tag?anlage=1")
        check(BUSY not in driver.page_source, "pages come back when a slot is free")

        # A session that no longer exists goes back to the login.
        web.send_signal(signal.SIGTERM)
        web.wait(10)
        web = subprocess.Popen(web_cmd, stdout=web_log, stderr=subprocess.STDOUT, env=env)
        wait_for_port(web_port, web)
        driver.get(base + "/monat?anlage=1")
        check(driver.current_url.endswith("/anmeldung"), "an expired session goes back to the login")
    finally:
        if driver:
            driver.quit()
        for p in (web, server):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()
    if check.failures:
        print("%d check(s) failed" % len(check.failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
