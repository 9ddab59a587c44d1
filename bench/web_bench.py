#!/usr/bin/env python3
"""karstell-web speed and memory, measured against a real karstellserver on a demo directory.

  bench/web_bench.py [--build-dir build] [--runs 30]

Reports the median and the slowest of:
  - a year of 5 parameters as plot data (/verlauf/daten: 12 month reads from the server),
  - a month page (/monat, 12 columns),
and the resident memory of karstell-web after 20 logged-in sessions that each opened a month
page and a plot. Targets: plot data < 50 ms, month page < 100 ms, 20 sessions < 50 MB.
"""
import argparse
import datetime
import http.cookiejar
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("port %d not open" % port)


def session(base):
    jar = http.cookiejar.CookieJar()
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
    body = urllib.parse.urlencode({"benutzer": "Besucher", "kennwort": "DEMO"}).encode()
    with opener.open(base + "/anmeldung", data=body) as r:
        if not r.url.endswith("/anlagen"):
            raise RuntimeError("login failed")
    return opener


def timed(opener, url, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        with opener.open(url) as r:
            r.read()
            if r.status != 200:
                raise RuntimeError("%s: %d" % (url, r.status))
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), max(times)


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--runs", type=int, default=30)
    args = ap.parse_args()
    build = os.path.abspath(args.build_dir)
    work = tempfile.mkdtemp(prefix="karstell-web-bench-")
    data = os.path.join(work, "data")
    os.makedirs(data)
    for name in os.listdir(os.path.join(build, "templates")):
        shutil.copy(os.path.join(build, "templates", name), data)
    year = datetime.date.today().year - 1
    subprocess.run([os.path.join(build, "karstell-data"), "demo", data, "--from", "01.01.%d" % year],
                   check=True, stdout=subprocess.DEVNULL)
    server_port, web_port = free_port(), free_port()
    with open(os.path.join(data, "karstellserver.ini"), "ab") as f:
        f.write(b"\r\n[TCP/IP]\r\nPort=%d\r\n" % server_port)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    server = subprocess.Popen([os.path.join(build, "karstellserver"), "--headless", "--data-dir", data],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    web_ini = os.path.join(work, "web.ini")
    with open(web_ini, "w") as f:
        f.write("[Server]\nPort=%d\n" % server_port)
    web = subprocess.Popen([os.path.join(build, "karstell-web"), "--config", web_ini,
                            "--listen", "127.0.0.1:%d" % web_port],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        wait_for_port(server_port)
        wait_for_port(web_port)
        base = "http://127.0.0.1:%d" % web_port
        opener = session(base)
        plot = base + "/verlauf/daten?anlage=1&zeitraum=jahr&jahr=%d&p=1&p=2&p=3&p=4&p=5" % year
        month = base + "/monat?anlage=1&monat=%d-06" % year
        timed(opener, plot, 3)  # warm up: connection and definitions
        median, worst = timed(opener, plot, args.runs)
        print("plot data, a year of 5 parameters: median %.1f ms, slowest %.1f ms (target < 50 ms)" % (median, worst))
        median, worst = timed(opener, month, args.runs)
        print("month page, 12 columns:            median %.1f ms, slowest %.1f ms (target < 100 ms)" % (median, worst))
        before = rss_mb(web.pid)
        sessions = []
        for _ in range(20):
            s = session(base)
            timed(s, month, 1)
            timed(s, plot, 1)
            sessions.append(s)
        print("resident memory: %.1f MB with one session, %.1f MB with 21 sessions (target < 50 MB)"
              % (before, rss_mb(web.pid)))
    finally:
        for p in (web, server):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
