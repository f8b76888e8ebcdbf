"""The Windows package under Wine: unzipped into a folder whose name is not ASCII, glintmoor.exe
opens its server browser, lists the Linux practice server from the stand-in services, joins it
with a click on its row, picks a team and a weapon with real key presses and shows the HUD; the
server's record shows the join and the Windows client's version text. No sound device under Wine:
the game goes on silently."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import gm_e2e as e  # noqa: E402

ZIP = os.environ.get("GM_WINDOWS_ZIP", "")
HOST_BIN = os.environ.get("GM_HOST_BIN_DIR", "")
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-run")
ARTEFACTS = os.environ.get("GM_ARTEFACTS", "")

e.need_display()
server_exe = os.path.join(HOST_BIN, "glintmoor-practice-server")
if not os.path.isfile(ZIP) or not os.access(server_exe, os.X_OK):
    print("skipped: needs the package (%s) and the Linux practice server (%s)" % (ZIP, server_exe))
    sys.exit(e.SKIP)

f = e.Failures()
top = tempfile.mkdtemp(prefix="gm-wine-")
home = os.path.join(top, "Spieler J\u00fcrgen \u00c5str\u00f6m")
os.makedirs(home)
with zipfile.ZipFile(ZIP) as z:
    z.extractall(home)
    names = z.namelist()
folder = os.path.join(home, names[0].split("/")[0])
for need in ("glintmoor.exe", "config.ini", "glintmoor-practice-server.exe", "glintmoor-practice-bot.exe",
             "glintmoor-map.exe", "README-windows.txt", "fonts/Fixedsys.ttf", "png/splash.png", "kv6/semi.kv6",
             "wav/jump.wav"):
    f.check(os.path.isfile(os.path.join(folder, need)), "the package holds %s" % need)

services = e.free_port()
port = e.free_port()
e.set_online(folder, services, "127.0.0.2")
record = os.path.join(top, "practice-record.txt")
log = e.log_path(folder)
shots = os.path.join(folder, "screenshots")
server = client = None


def screenshot(name):
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    e.xdotool("key", "F5")
    if not e.wait_for(lambda: os.path.isdir(shots) and set(os.listdir(shots)) - before, 15):
        f.check(False, "F5 saves a screenshot (%s)" % name)
        return None
    time.sleep(0.5)
    path = os.path.join(shots, sorted(set(os.listdir(shots)) - before)[-1])
    if ARTEFACTS:
        os.makedirs(ARTEFACTS, exist_ok=True)
        shutil.copy(path, os.path.join(ARTEFACTS, name + ".png"))
    return e.read_png(path)


def window():
    # Wine's process is not the one xdotool would find by pid; the display is this test's own.
    end = time.time() + 60
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Glintmoor"], capture_output=True,
                           text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        if client.poll() is not None:
            return None
        time.sleep(0.3)
    return None


try:
    server = subprocess.Popen([server_exe, "--port", str(port), "--services-port", str(services), "--record", record,
                               "--name", "Wine smoke", "--news-dir", os.path.join(folder, "png", "news")],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    f.check(server.stdout.readline().strip() == "listening on 127.0.0.1:%d" % port, "the server listens")
    # Started from elsewhere, as a shortcut would: the client finds its folder beside its program.
    client = subprocess.Popen([WINE_RUN, os.path.join(folder, "glintmoor.exe")], cwd=top,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(top, "stderr.txt"), "w"))
    win = window()
    f.check(win is not None, "the window opens")
    f.check(e.wait_for(lambda: "Server list: 1 servers" in e.read(log), 60), "the browser lists the practice server")
    if win:
        e.xdotool("windowfocus", "--sync", win)
        time.sleep(1.0)  # the ping comes back
        screenshot("wine_browser")
        # The server's one row, at 800 x 600 with the news panel above the list.
        e.xdotool("mousemove", "--window", win, "303", "276")
        time.sleep(0.2)
        e.xdotool("mousemove", "--window", win, "300", "275")
        time.sleep(0.3)
        e.xdotool("click", "1")
        f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "a click on the row joins and the map arrives")
        f.check(e.wait_for(lambda: "version id=" in e.read(record), 30), "the client answers the version query")
        time.sleep(1.5)
        # Team selection opens with the game state: 1 is the first team, then 1 the rifle.
        e.xdotool("key", "--delay", "150", "1", "1")
        f.check(e.wait_for(lambda: "join id=0 team=0 weapon=0 name=" in e.read(record), 20),
                "the server records the join with the chosen team and weapon")
        f.check(e.wait_for(lambda: "joined the Blue team" in e.read(log), 20), "the client shows the join")
        time.sleep(2.0)
        shot = screenshot("wine_hud")
        if shot:
            w, h, rows = shot
            f.check((w, h) == (800, 600), "the screenshot is the 800 x 600 window (%dx%d)" % (w, h))
            # The HUD: the health number (white) bottom centre and the ammunition (yellow) bottom right.
            white = sum(1 for y in range(545, 595) for x in range(300, 400) if min(rows[y][x]) > 220)
            yellow = sum(1 for y in range(545, 595) for x in range(600, 760)
                         if rows[y][x][0] > 200 and rows[y][x][1] > 180 and rows[y][x][2] < 90)
            f.check(white > 100, "the health number shows (%d white pixels)" % white)
            f.check(yellow > 100, "the ammunition shows (%d yellow pixels)" % yellow)
    text = e.read(log)
    f.check("Glintmoor (Windows)" in e.read(record), "the version text names Windows")
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])
    f.check(client.poll() is None, "the client is still running")
finally:
    if client and client.poll() is None:
        client.terminate()
        try:
            client.wait(10)
        except subprocess.TimeoutExpired:
            client.kill()
            client.wait()
    e.stop_processes(server)
print(e.read(log)[-2000:])
if not f.items:
    shutil.rmtree(top, ignore_errors=True)
f.finish(keep=top if f.items else None)
