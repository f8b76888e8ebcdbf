#!/usr/bin/env python3
"""Soak: the real client plays against the practice server for a long while (walking, jumping,
shooting and digging every few seconds, a looping bot beside it) and its resident memory is sampled
once a minute; the slope of the samples after the first minute says whether something grows.

    GLINTMOOR_SOAK_MINUTES=30 python3 bench/soak.py [BUILD_DIR]

Needs a display (DISPLAY) and xdotool; run it inside a network namespace with only loopback up,
like the e2e tier. Prints one line per sample and the slope in kB per minute."""
import os
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
os.environ.setdefault("GM_BIN_DIR", os.path.join(build, "bin"))
os.environ.setdefault("GM_RUN_DIR", os.path.join(build, "run"))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import gm_e2e as e  # noqa: E402

minutes = float(os.environ.get("GLINTMOOR_SOAK_MINUTES", "30"))
if not os.environ.get("DISPLAY"):
    sys.exit("soak: needs a display")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


run = e.fresh_run_dir()
server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--respawn", "2"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--loop", "--script",
                        os.path.join(here, "..", "tools", "practice-server", "scripts", "centre.bot")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
client = e.Client(run, ["-qbl://127.0.0.1:" + port])
samples = []
try:
    win = client.window()
    if not win:
        sys.exit("soak: the client opened no window")
    time.sleep(3)
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "--delay", "200", "1", "1")  # blue team, rifle
    start = time.time()
    next_sample = start
    step = 0
    while time.time() - start < minutes * 60:
        now = time.time()
        if now >= next_sample:
            kb = rss_kb(client.proc.pid)
            samples.append(((now - start) / 60, kb))
            print("soak: %5.1f min  RSS %d kB" % samples[-1], flush=True)
            next_sample += 60
        # A few seconds of play: walk a little, jump, shoot, swing the spade, back to the gun.
        actions = [("keydown", "w"), ("sleep", 1.5), ("keyup", "w"), ("key", "space"), ("key", "3"),
                   ("click", "1"), ("sleep", 0.6), ("key", "1"), ("click", "1"), ("key", "3"),
                   ("keydown", "s"), ("sleep", 1.5), ("keyup", "s")]
        for kind, arg in actions:
            if kind == "sleep":
                time.sleep(arg)
            else:
                e.xdotool(kind, str(arg))
        step += 1
        if client.proc.poll() is not None:
            sys.exit("soak: the client ended during the soak")
finally:
    client.stop(signal.SIGTERM)
    e.stop_processes(bot, server)

later = [s for s in samples if s[0] >= 1]
if len(later) >= 2:
    n = len(later)
    mx = sum(t for t, _ in later) / n
    my = sum(k for _, k in later) / n
    var = sum((t - mx) ** 2 for t, _ in later)
    slope = sum((t - mx) * (k - my) for t, k in later) / var if var > 0 else 0.0
    print("soak: %d samples after the first minute, RSS %d -> %d kB, slope %.1f kB/min" %
          (n, later[0][1], later[-1][1], slope))
