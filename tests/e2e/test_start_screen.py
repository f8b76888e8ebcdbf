"""The start screen of the real client: the drifting background and the menu frame, from a
screenshot that is kept under build/test-artefacts/; and the art folder's failure modes."""
import os
import shutil
import signal
import time

import gm_e2e as e


def screenshot(client, run):
    shots = os.path.join(run, "screenshots")
    win = client.window()
    if not win:
        return None
    time.sleep(1.0)
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "F5")
    if not e.wait_for(lambda: any(n.endswith(".png") for n in os.listdir(shots)), 10):
        return None
    time.sleep(0.3)
    return os.path.join(shots, sorted(n for n in os.listdir(shots) if n.endswith(".png"))[-1])


e.need_display()
f = e.Failures()
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)

# 1. The start screen.
run = e.fresh_run_dir()
client = e.Client(run)
shot = screenshot(client, run)
# A click on the "Settings" tab switches screens: that tab turns yellow. The tab cells start at
# x = W / 8 + padding and are 1.5 text widths wide with 4 pixels between them (at 800 x 600).
settings_shot = None
win = client.window()
if shot and win:
    shutil.move(shot, shot + ".start")
    shot = shot + ".start"
    e.xdotool("mousemove", "--window", win, "250", "15")
    time.sleep(0.5)
    e.xdotool("click", "1")
    time.sleep(0.5)
    e.xdotool("mousemove", "--window", win, "400", "400")
    time.sleep(0.5)
    settings_shot = screenshot(client, run)
status = client.stop(signal.SIGTERM)
f.check(shot is not None, "F5 saves a screenshot of the start screen")
f.check(status == 0, "the client ends cleanly (got %r)" % status)
log = e.read(e.log_path(run))
# The atlas bake is debug detail (the tab captions below show the text); it stays out of the log.
f.check("font texsize:" not in log, "font atlas bakes are not logged at the default level")
f.check("Could not load texture" not in log, "every image decodes:\n" + log)
f.check("ERROR" not in log and "FATAL" not in log, "no errors in the log:\n" + log)
if shot:
    kept = os.path.join(artefacts, "start_screen.png")
    shutil.copy(shot, kept)
    print("screenshot kept as", kept)
    w, h, rows = e.read_png(shot)
    f.check((w, h) == (800, 600), "an 800 x 600 window (got %dx%d)" % (w, h))
    # Background: the left strip beside the main window shows the dark, textured tiles (tinted to
    # half brightness), not the sky-blue clear colour and not one flat colour.
    strip = [rows[y][x] for y in range(40, h, 7) for x in range(0, w // 8, 5)]
    f.check(all(max(p) < 140 for p in strip), "the background is dimmed")
    f.check(all(p != (128, 232, 255) for p in strip), "no bare clear colour shows")
    f.check(len(set(strip)) > 8, "the background is textured (%d colours)" % len(set(strip)))
    f.check(any(p[2] > p[0] for p in strip), "the background is blue-grey")
    # The frame: the tab row at the top of the main window (x from W/8 to 7W/8).
    top = [rows[y][x] for y in range(0, 32) for x in range(w // 8, w * 7 // 8)]
    yellow = [p for p in top if p[0] > 200 and p[1] > 200 and p[2] < 80]
    f.check(len(yellow) > 30, "the current tab 'Servers' is written in yellow (%d pixels)" % len(yellow))
    f.check(top.count((75, 75, 75)) > 500, "the tab buttons are drawn in the button colour")
    light = [p for p in top if min(p) > 200]
    f.check(len(light) > 60, "the other tabs and the server count are written in light grey")
    left_of_window = [rows[y][x] for y in range(0, 32) for x in range(0, w // 8 - 2)]
    f.check((75, 75, 75) not in left_of_window, "nothing of the frame lies left of the main window")
    below = [rows[y][x] for y in range(60, h) for x in range(w // 8, w * 7 // 8, 3)]
    f.check(not [p for p in below if p[0] > 200 and p[1] > 200 and p[2] < 80],
            "the browser below the tabs stays empty until it has servers")
f.check(settings_shot is not None, "a screenshot after clicking the Settings tab")
if settings_shot:
    shutil.copy(settings_shot, os.path.join(artefacts, "settings_screen.png"))
    w, h, rows = e.read_png(settings_shot)
    def yellow_in(x0, x1):
        return sum(1 for y in range(0, 32) for x in range(x0, x1)
                   if rows[y][x][0] > 200 and rows[y][x][1] > 200 and rows[y][x][2] < 80)
    f.check(yellow_in(200, 290) > 30, "the Settings tab is now the current one")
    f.check(yellow_in(100, 190) == 0, "the Servers tab no longer is")
if not f.items:
    shutil.rmtree(run, ignore_errors=True)

# 2. An image that does not decode is logged and the client carries on.
run2 = e.fresh_run_dir()
with open(os.path.join(run2, "png", "ui", "alert.png"), "wb") as fh:
    fh.write(b"this is not a png")
client = e.Client(run2)
f.check(e.wait_for(lambda: "Could not load texture" in e.read(e.log_path(run2)), 20),
        "an undecodable image logs the decoder's error")
f.check(client.window() is not None and client.proc.poll() is None, "the client carries on without it")
client.stop(signal.SIGTERM)
f.check(e.wait_for(lambda: "Could not load texture (" in e.read(e.log_path(run2)), 1), "with the decoder's code")
shutil.rmtree(run2, ignore_errors=True)

# 3. A missing image or font ends the program with the loader's message.
for missing in (os.path.join("png", "target.png"), os.path.join("fonts", "Terminal.ttf")):
    run3 = e.fresh_run_dir()
    os.remove(os.path.join(run3, missing))
    client = e.Client(run3)
    try:
        code = client.proc.wait(30)
    except Exception:
        code = None
    client.stop(signal.SIGTERM)
    f.check(code == 1, "a missing %s ends the client with status 1 (got %r)" % (missing, code))
    f.check("failed to open '%s', exiting" % missing in client.stderr(), "and says which file:\n" + client.stderr())
    shutil.rmtree(run3, ignore_errors=True)

# 4. Escape on the server browser, its Quit button at the right end of the tab row (800 x 600), and
# the desktop's close request leave the game.
def ends_with(run, what, act):
    client = e.Client(run)
    win = client.window()
    f.check(win is not None, "the browser opens")
    code = None
    if win:
        time.sleep(0.5)
        act(win)
        try:
            code = client.proc.wait(15)
        except Exception:
            code = None
    f.check(code == 0, "%s ends the client with status 0 (got %r)" % (what, code))
    client.stop(signal.SIGTERM)


def escape(win):
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "Escape")


def quit_button(win):
    # X sends no motion for a pointer already in place.
    e.xdotool("mousemove", "--window", win, "671", "15")
    time.sleep(0.1)
    e.xdotool("mousemove", "--window", win, "668", "14")
    time.sleep(0.2)
    e.xdotool("click", "1")


def close_request(win):
    # What a window manager sends for the title bar's close button, with the pointer elsewhere.
    e.xdotool("mousemove", "0", "0")
    time.sleep(0.2)
    e.send_close_request(win)


run4 = e.fresh_run_dir()
ends_with(run4, "Escape in the browser", escape)
f.check("Game closed normally" in e.read(e.log_path(run4)), "and it closes normally")
ends_with(run4, "the Quit button", quit_button)
ends_with(run4, "a close request from the desktop, the pointer away", close_request)
shutil.rmtree(run4, ignore_errors=True)

f.finish(keep=None)
