"""A game recorded by the real client against the practice server, played back with --demo: the
replay at 4x reaches the end, and the paused end looks as the live game did when it ended."""
import os
import shutil
import signal
import subprocess
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
with open(os.path.join(run, "config.ini")) as fh:
    config = fh.read()
with open(os.path.join(run, "config.ini"), "w") as fh:
    fh.write(config.replace("[client]", "[client]\nrecord_demos = 1", 1))

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "practice-server", "scripts",
                      "centre.bot")
bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--script", script],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
shots = os.path.join(run, "screenshots")
log = e.log_path(run)


def screenshot(client, name):
    def pictures():
        # A capture is written beside its name and renamed into place: only finished ones count.
        return set(n for n in os.listdir(shots) if n.endswith(".png")) if os.path.isdir(shots) else set()

    before = pictures()
    win = client.window()
    if not win:
        return None
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "F5")
    if not e.wait_for(lambda: len(pictures() - before) > 0, 10):
        return None
    path = os.path.join(shots, sorted(pictures() - before)[-1])
    shutil.copy(path, os.path.join(artefacts, name))
    return path


def differing(a, b, skip_bottom):
    """Share of pixels, above the bottom rows, that differ clearly in some channel."""
    wa, ha, ra = e.read_png(a)
    wb, hb, rb = e.read_png(b)
    if (wa, ha) != (wb, hb):
        return 1.0
    n = bad = 0
    for y in range(0, ha - skip_bottom, 2):
        for x in range(0, wa, 2):
            pa, pb = ra[y][x], rb[y][x]
            n += 1
            if max(abs(pa[i] - pb[i]) for i in range(3)) > 48:
                bad += 1
    return bad / max(n, 1)


client = None
try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port])
    f.check(e.wait_for(lambda: "Recording demos/" in e.read(log), 60), "recording starts with the map")
    f.check(e.wait_for(lambda: "hello from the practice bot" in e.read(log), 30), "the bot chats")
    time.sleep(5)  # the bot builds in the middle
    live = screenshot(client, "demo_live_end.png")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the recording client exits cleanly (%r)" % status)
    f.check("Saved demo demos/" in e.read(log), "the demo is closed on exit")
    demos = sorted(os.listdir(os.path.join(run, "demos")))
    f.check(len(demos) == 1, "one demo file: %r" % demos)

    client = e.Client(run, ["--demo", os.path.join("demos", demos[0])])
    f.check(e.wait_for(lambda: "playing demo demos/" in e.read(log), 30), "the demo opens")
    win = client.window()
    if win:
        e.xdotool("windowfocus", "--sync", win)
        e.xdotool("key", "Up", "Up")  # 1x -> 4x
    f.check(e.wait_for(lambda: "Demo finished" in e.read(log), 30), "the replay at 4x reaches the end")
    time.sleep(1)
    replayed = screenshot(client, "demo_replay_end.png")
    if live and replayed:
        share = differing(live, replayed, skip_bottom=70)
        f.check(share < 0.15, "the end of the replay looks like the end of the live game (%.1f %% differs)" %
                (100 * share))
    else:
        f.check(False, "both screenshots were saved")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the replaying client exits cleanly (%r)" % status)

    # Leaving a replay (Escape, then Y) ends it: it does not play on behind the server browser.
    finished = e.read(log).count("Demo finished")
    client = e.Client(run, ["--demo", os.path.join("demos", demos[0])])
    f.check(e.wait_for(lambda: e.read(log).count("playing demo demos/") >= 2, 30), "the demo opens again")
    win = client.window()
    if win:
        e.xdotool("windowfocus", "--sync", win)
        e.xdotool("key", "--delay", "150", "Escape", "y")
    f.check(e.wait_for(lambda: "Left the demo" in e.read(log), 10), "Escape and Y leave the demo")
    time.sleep(8)  # longer than the whole recording at 1x
    f.check(e.read(log).count("Demo finished") == finished, "the left demo does not play on to its end")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the client that left the demo exits cleanly (%r)" % status)
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])
    f.check("Connection to" not in text.split("playing demo")[-1], "the replay connects to nothing")
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    e.stop_processes(bot, server)
f.finish(keep=None if not f.items else run)
