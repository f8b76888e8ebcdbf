"""The settings and controls pages of the real client, used with the mouse and keyboard: edits
applied and saved survive a restart (with the entries the client does not know), a rebound key
works in game against the practice server, and a config.ini that cannot be written says so on the
page. Pictures of both pages are kept under build/test-artefacts/."""
import os
import re
import shutil
import signal
import subprocess
import time

import gm_e2e as e

e.need_display()
f = e.Failures()
run = e.fresh_run_dir()
config = os.path.join(run, "config.ini")
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
with open(config, "a") as c:
    c.write("\n[client]\nmystery_key = 5\n\n[extra]\nfoo = bar\n")

# Where things are at 800 x 600: the tab row, then one row every 24 pixels from y = 67, the
# widgets between x = 489 and 650.
SETTINGS_TAB, CONTROLS_TAB = (250, 15), (330, 15)
ROW0, ROW = 67, 24
WIDGET_X = (489, 650)
AWAY = (790, 590)  # over the background, hovering nothing


def key(*names):
    e.xdotool("key", "--delay", "80", *names)


def click(win, x, y):
    e.xdotool("mousemove", "--window", win, str(x), str(y))
    time.sleep(0.25)
    e.xdotool("click", "1")
    time.sleep(0.3)


def screenshot(run_dir, name):
    shots = os.path.join(run_dir, "screenshots")
    e.xdotool("mousemove", "--window", win, *map(str, AWAY))
    time.sleep(0.4)
    def pngs():
        return set(n for n in os.listdir(shots) if n.endswith(".png"))  # not the file being written
    before = pngs()
    key("F5")
    if not e.wait_for(lambda: pngs() - before, 10):
        return None
    path = os.path.join(shots, sorted(pngs() - before)[-1])
    shutil.copy(path, os.path.join(artefacts, name))
    return e.read_png(path)[2]


def entries(text):
    """(section, key) -> value of a config file."""
    out, section = {}, ""
    for line in text.splitlines():
        line = line.strip()
        m = re.match(r"^\[(.*)\]$", line)
        if m:
            section = m.group(1)
        elif "=" in line:
            k, v = line.split("=", 1)
            out[(section, k.strip())] = v.strip()
    return out


def find_apply(rows):
    """The "Apply changes" button: the one row whose widget cell is a plain button."""
    for y in range(ROW0, 600, ROW):
        if rows[y][WIDGET_X[0] + 6] == (75, 75, 75) and rows[y][WIDGET_X[1] - 10] == (75, 75, 75):
            return (570, y)
    return None


def widget_pixels(rows, row):
    y = ROW0 + row * ROW
    return [rows[yy][xx] for yy in range(y - 7, y + 8) for xx in range(WIDGET_X[0] + 3, WIDGET_X[1] - 3)]


def start(run_dir, args=()):
    c = e.Client(run_dir, list(args))
    w = c.window()
    if w:
        time.sleep(1.0)
        e.xdotool("windowfocus", "--sync", w)
    return c, w


# 1. Name, field of view and volume edited and applied.
client, win = start(run)
f.check(win is not None, "the window appears")
first = None
APPLY = None
if win:
    click(win, *SETTINGS_TAB)
    shot = screenshot(run, "settings_page_start.png")
    APPLY = find_apply(shot) if shot else None
    f.check(APPLY is not None, "the Apply button is found")
if APPLY:
    click(win, 570, ROW0)  # the name box
    key(*["BackSpace"] * 12)
    e.xdotool("type", "--delay", "80", "Tester")
    key("Return")
    click(win, 570, ROW0 + 2 * ROW)  # field of view: the middle of 70 to 100
    click(win, 530, ROW0 + 3 * ROW)  # volume: a quarter of the way
    click(win, *APPLY)
    first = screenshot(run, "settings_page.png")
status = client.stop(signal.SIGTERM)
f.check(status == 0, "the client ends cleanly (got %r)" % status)
saved = entries(e.read(config))
f.check(saved.get(("client", "name")) == "Tester", "the name is saved: %r" % saved.get(("client", "name")))
fov = float(saved.get(("client", "camera_fov"), "0"))
f.check(80 < fov < 90, "the field of view is saved (%r)" % fov)
vol = int(saved.get(("client", "vol"), "-1"))
f.check(1 <= vol <= 5, "the volume is saved (%r)" % vol)
f.check(saved.get(("client", "mystery_key")) == "5" and saved.get(("extra", "foo")) == "bar",
        "entries the client does not know are kept:\n" + e.read(config))
log = e.read(e.log_path(run))
f.check("Could not save" not in log and "ERROR" not in log, "no errors:\n" + log)

# 2. Started again, the page shows the same values; a rebind of jump on the controls page.
client, win = start(run)
if win and first and APPLY:
    click(win, *SETTINGS_TAB)
    again = screenshot(run, "settings_page_restarted.png")
    for row, what in ((0, "name"), (2, "field of view"), (3, "volume")):
        f.check(again is not None and widget_pixels(again, row) == widget_pixels(first, row),
                "the %s shows as it was applied" % what)
    click(win, *CONTROLS_TAB)
    # Folding the first three groups brings Movement up: Backward, Crouch, Forward, Jump. The
    # status line above them keeps its row whether or not it says anything.
    top = 43 + ROW
    for i in range(3):
        click(win, 300, top + i * ROW)
    click(win, 570, top + 3 * ROW + 4 * ROW)
    # While it waits, F5 would be the new key, not a screenshot.
    key("j")
    controls = screenshot(run, "controls_page.png")
    if controls:
        green = sum(1 for y in range(36, 50) for x in range(110, 680)
                    if controls[y][x][1] > 200 and controls[y][x][0] < 180 and controls[y][x][2] < 180)
        f.check(green > 50, "a line confirms the new key (%d pixels)" % green)
    # Unwritable: the page says so and the file keeps its content.
    before = e.read(config)
    locked = subprocess.call(["chattr", "+i", config], stderr=subprocess.DEVNULL) == 0
    if not locked:
        os.mkdir(config + ".tmp")
    try:
        click(win, *SETTINGS_TAB)
        click(win, *APPLY)
        refused = screenshot(run, "settings_page_unwritable.png")
    finally:
        if locked:
            subprocess.call(["chattr", "-i", config])
        else:
            os.rmdir(config + ".tmp")
    if refused:
        y = APPLY[1] + ROW
        red = sum(1 for yy in range(y - 8, y + 8) for x in range(110, 680)
                  if refused[yy][x][0] > 200 and refused[yy][x][1] < 130 and refused[yy][x][2] < 130)
        f.check(red > 100, "the failed save is shown in red under Apply (%d pixels)" % red)
    f.check(e.read(config) == before, "the unwritable file is left as it was")
status = client.stop(signal.SIGTERM)
f.check(status == 0, "the client ends cleanly (got %r)" % status)
saved = entries(e.read(config))
f.check(saved.get(("controls", "jump")) == "74", "jump is saved as J (74): %r" % saved.get(("controls", "jump")))
log = e.read(e.log_path(run))
f.check(re.search(r"Could not save config\.ini: (Operation not permitted|Is a directory)", log),
        "the log names the failed save:\n" + log[-2000:])
f.check("Settings applied and saved" not in log.split("Could not save config.ini")[-1],
        "no success reported after the failure")

# 3. In game the new key jumps and the old one no longer does.
record = os.path.join(run, "practice-record.txt")
server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--record", record],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
client = None
try:
    client, win = start(run, ["-qbl://127.0.0.1:" + port])
    f.check(e.wait_for(lambda: "map data was" in e.read(e.log_path(run)), 60), "the map arrives")
    time.sleep(1.0)
    key("1", "1")  # the first team, then the first weapon
    joined = e.wait_for(lambda: re.search(r"^spawn id=\d+ ", e.read(record), re.M), 10)
    f.check(joined, "the client spawns")
    m = re.search(r"^join id=(\d+) .*name=Tester$", e.read(record), re.M)
    f.check(m is not None, "it joins under the saved name:\n" + e.read(record)[-1500:])
    me = m.group(1) if m else "0"
    time.sleep(1.5)

    def jumps():
        return [l for l in e.read(record).splitlines()
                if re.match(r"^input id=%s keys=\d+$" % me, l) and int(l.rsplit("=", 1)[1]) & 16]

    e.xdotool("keydown", "space")
    time.sleep(0.4)
    e.xdotool("keyup", "space")
    time.sleep(0.8)
    f.check(not jumps(), "Space no longer jumps")
    e.xdotool("keydown", "j")
    time.sleep(0.4)
    e.xdotool("keyup", "j")
    f.check(e.wait_for(lambda: jumps(), 5), "J jumps: the server records it:\n" + e.read(record)[-1500:])
finally:
    if client:
        client.stop(signal.SIGTERM)
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
f.finish(keep=None if not f.items else run)
