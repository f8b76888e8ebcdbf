"""The HUD in a real game: the loading bar grows while the practice server paces the map, the
other player's chat shows on screen, and after joining, Tab lists both players."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
cfg_path = os.path.join(run, "config.ini")
cfg = e.read(cfg_path)
cfg = re.sub(r"(?m)^chat_shadow\s*=.*$", "chat_shadow = 1", cfg)
cfg = re.sub(r"(?m)^xres\s*=.*$", "xres = 800", cfg)
cfg = re.sub(r"(?m)^yres\s*=.*$", "yres = 600", cfg)
with open(cfg_path, "w") as out:
    out.write(cfg)
record = os.path.join(run, "practice-record.txt")
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--record", record,
                           "--map-seconds", "5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
script = tempfile.NamedTemporaryFile("w", suffix=".bot", delete=False)
script.write("join 1 0 PracticeBot\nwait 1\nchat hello from the practice bot\nwait 60\n")
script.close()
bot = None
client = None
shots = os.path.join(run, "screenshots")


def screenshot(name):
    """F5 saves the drawn frame; returns its rows (RGB tuples, top first)."""
    def pngs():
        return set(n for n in os.listdir(shots) if n.endswith(".png")) if os.path.isdir(shots) else set()
    before = pngs()
    e.xdotool("key", "F5")
    # The file is written beside its name and renamed when whole.
    if not e.wait_for(lambda: pngs() - before, 10):
        return None
    path = os.path.join(shots, sorted(pngs() - before)[-1])
    shutil.copy(path, os.path.join(artefacts, name))
    return e.read_png(path)[2]


def count(rows, x0, y0, x1, y1, test):
    return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if test(rows[y][x]))


def yellow(p):
    return p[0] > 220 and p[1] > 220 and p[2] < 110


try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port])
    win = client.window()
    f.check(win is not None, "the window opens")
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "successful" in e.read(log), 20), "the connection is made")
    if win:
        e.xdotool("windowfocus", "--sync", win)
    # The bar (440 x 20 at 800 x 600, top 450 from the top) fills as the chunks arrive.
    widths = []
    for k in range(6):
        if "map data was" in e.read(log):
            break
        rows = screenshot("hud_e2e_loading_%d.png" % k)
        w = count(rows, 180, 460, 620, 460, yellow) if rows else 0
        if 0 < w < 440:
            widths.append(w)
        if len(widths) >= 2 and widths[-1] > widths[0]:
            break
        time.sleep(0.7)
    f.check(len(widths) >= 2 and widths == sorted(widths) and widths[-1] > widths[0],
            "the loading bar grows: %r" % widths)
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 20), "the map arrives")

    # Join the first team with the first weapon: the view leaves the overview for the player's eyes.
    e.xdotool("key", "--delay", "150", "1", "1")
    joined = e.wait_for(lambda: re.search(r"join id=\d+ team=0", e.read(record)), 10)
    f.check(joined, "the client joins the first team")
    time.sleep(1.0)

    bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--script",
                            script.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    f.check(e.wait_for(lambda: "hello from the practice bot" in e.read(log), 30), "the bot's chat arrives")
    # The newest chat line is drawn 0.15 H + 30 sy above the bottom (clear of the counters), on its
    # dark backdrop: bright pixels there are the text's.
    rows = screenshot("hud_e2e_chat.png")
    lit = count(rows, 11, 481, 330, 491, lambda p: max(p) > 170) if rows else 0
    f.check(lit > 60, "the chat line is on screen (%d lit pixels)" % lit)

    e.xdotool("keydown", "Tab")
    time.sleep(0.5)
    rows = screenshot("hud_e2e_scoreboard.png")
    e.xdotool("keyup", "Tab")
    if rows:
        # Rows start 173 from the top: our name in yellow left of W / 4, the bot's right of 3 W / 4.
        mine = count(rows, 60, 174, 199, 190, yellow)
        theirs = count(rows, 460, 174, 599, 190, lambda p: min(p) > 200)
        f.check(mine > 30, "our row is on the scoreboard (%d yellow pixels)" % mine)
        f.check(theirs > 30, "the bot's row is on the scoreboard (%d white pixels)" % theirs)
    else:
        f.check(False, "a screenshot with the scoreboard")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "SIGTERM ends the client with status 0 (got %r)" % status)
    f.check("FATAL" not in e.read(log), "no fatal errors")
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    e.stop_processes(bot, server)
    os.unlink(script.name)
f.finish(keep=None if not f.items else run)
