"""One scripted game against the practice server, played with real key and mouse events: join a
team with a weapon, move, shoot the bot dead, shoot a block away, dig, build a block and a line,
throw a grenade, reload, chat to all with a completed command and to the team, change team. The
server's record must show each, and no refused line. Pictures of each tool in hand are kept."""
import os
import re
import shutil
import signal
import subprocess
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
record = os.path.join(run, "practice-record.txt")
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
bot_script = os.path.join(run, "target.bot")
with open(bot_script, "w") as s:
    s.write("join 1 0 Target\npresent 120\nwait 300\n")

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--record", record,
                           "--respawn", "2"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
line = server.stdout.readline().strip()
f.check(line.startswith("listening on 127.0.0.1:"), "the server announces its port: %r" % line)
port = line.rsplit(":", 1)[-1]
bot = None
client = None


def lines():
    return e.read(record).splitlines()


def seen(pattern, timeout=8.0):
    rx = re.compile(pattern)
    return e.wait_for(lambda: any(rx.search(l) for l in lines()), timeout, 0.05)


def key(*names):
    e.xdotool("key", "--delay", "60", *names)


def hold_key(name, seconds):
    e.xdotool("keydown", name)
    time.sleep(seconds)
    e.xdotool("keyup", name)


def click(button=1, seconds=0.08):
    e.xdotool("mousedown", str(button))
    time.sleep(seconds)
    e.xdotool("mouseup", str(button))


# Mouse look turns 0.002 rad per pixel; a rifle shot kicks the view up by 0.05 rad.
RECOIL = 25
# Well below the horizon: the ground a few blocks ahead.
DOWN = 300
# Up into the sky, where a tracer flies its whole way.
SKY = 450


def picture(name):
    shots = os.path.join(run, "screenshots")
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    key("F5")
    # Written under a temporary name, then renamed.
    fresh = lambda: sorted(n for n in set(os.listdir(shots)) - before if n.endswith(".png"))
    if e.wait_for(fresh, 5):
        shutil.copy(os.path.join(shots, fresh()[-1]), os.path.join(artefacts, name))
    # Screenshots are named by the second.
    time.sleep(1.05)


try:
    bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--script", bot_script],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    f.check(seen(r"^join id=\d+ team=1 weapon=0 name=Target$"), "the bot joins")
    client = e.Client(run, ["-qbl://127.0.0.1:" + port])
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "the map arrives")
    win = client.window()
    f.check(win is not None, "the window appears")
    if not win:
        raise SystemExit
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("mousemove", "--window", win, "400", "300")
    time.sleep(1.0)

    # Team selection opens with the game state: 1 is the first team, then 1 the rifle.
    key("1")
    key("1")
    f.check(seen(r"^join id=(\d+) team=0 weapon=0 name=DEV_CLIENT$", 10), "the join request")
    me = None
    for l in lines():
        m = re.match(r"^join id=(\d+) team=0 weapon=0 name=DEV_CLIENT$", l)
        if m:
            me = m.group(1)
    f.check(me is not None and seen(r"^spawn id=%s team=0 weapon=0" % me), "the client spawns")
    me = me or "0"
    time.sleep(1.0)

    # Walking forward reaches the server as input and, a second later, as a position.
    hold_key("w", 1.2)
    f.check(seen(r"^input id=%s keys=1$" % me), "movement input")
    f.check(seen(r"^position id=%s " % me, 5), "a new position")
    time.sleep(1.5)

    # The gun in hand, the bot standing ahead: shoot until it dies.
    picture("fp_gun.png")
    for i in range(8):
        click(1)
        e.look(0, RECOIL)
        if any(re.match(r"^kill victim=\d+ killer=%s type=[01]$" % me, l) for l in lines()):
            break
        time.sleep(0.5)
    f.check(seen(r"^hit id=%s victim=\d+ type=\d$" % me, 2), "a hit on the bot")
    f.check(seen(r"^kill victim=\d+ killer=%s type=[01]$" % me, 3), "the bot is killed")

    # A shot into the distance leaves a tracer in flight.
    # The screenshot a couple of frames after the shot, while the tracer is a few blocks out.
    e.look(0, -SKY)
    e.xdotool("mousedown", "1", "sleep", "0.025", "key", "F5")
    time.sleep(0.1)
    e.xdotool("mouseup", "1")
    e.look(0, SKY + RECOIL)
    time.sleep(1.1)
    shots = os.path.join(run, "screenshots")
    pngs = sorted(n for n in os.listdir(shots) if n.endswith(".png")) if os.path.isdir(shots) else []
    if pngs:
        shutil.copy(os.path.join(shots, pngs[-1]), os.path.join(artefacts, "fp_tracer.png"))

    # Down at the ground a few blocks ahead: two rifle hits on one block ask for its removal.
    e.look(0, DOWN)
    time.sleep(1.0)
    for i in range(8):
        click(1)
        e.look(0, RECOIL)
        time.sleep(0.5)
        if any(re.match(r"^block_action id=%s action=1 .* tool=2$" % me, l) for l in lines()):
            break
    f.check(seen(r"^block_action id=%s action=1 .* tool=2$" % me, 3), "a block destroyed by gunfire")

    # Reload the emptied magazine.
    key("r")
    f.check(seen(r"^reload id=%s " % me), "a reload")
    time.sleep(3.0)

    def line_cells():
        best = 0
        for l in lines():
            m = re.match(r"^block_line id=%s x1=(-?\d+) y1=(-?\d+) z1=(-?\d+) x2=(-?\d+) y2=(-?\d+) z2=(-?\d+)" % me, l)
            if m:
                a = [int(v) for v in m.groups()]
                best = max(best, max(abs(a[3] - a[0]), abs(a[4] - a[1]), abs(a[5] - a[2])) + 1)
        return best

    # The spade on fresh ground beside the hole: dig with the secondary button held. The view
    # rises a little between tries, in case the ground is out of the spade's reach.
    e.look(400, 0)
    key("1")
    time.sleep(0.7)
    picture("fp_spade.png")
    for i in range(4):
        e.xdotool("mousedown", "3")
        time.sleep(1.4)
        e.xdotool("mouseup", "3")
        if seen(r"^block_action id=%s action=2 .* tool=0$" % me, 1):
            break
        e.look(0, -60)
    f.check(seen(r"^block_action id=%s action=2 .* tool=0$" % me, 1), "a dug block")

    # The block tool elsewhere: one block, then a line dragged outwards by raising the view.
    e.look(400, 0)
    key("2")
    time.sleep(0.7)
    picture("fp_block.png")
    click(1)
    f.check(seen(r"^block_action id=%s action=0 .* tool=1$" % me), "a placed block")
    e.look(400, 0)
    for i in range(4):
        time.sleep(0.7)
        e.xdotool("mousedown", "3")
        time.sleep(0.2)
        e.look(0, -150)
        e.look(500, 0)
        e.xdotool("mouseup", "3")
        seen(r"^block_line id=%s " % me, 1)
        if line_cells() >= 3:
            break
        # Start the next try a little higher.
        e.look(0, 100)
    f.check(seen(r"^block_line id=%s x1=.* tool=1$" % me), "a block line")
    f.check(line_cells() >= 3, "the line spans several cells (%d)" % line_cells())

    # The grenade: pin on press, throw on release, and the blast the server reports.
    key("4")
    time.sleep(0.7)
    picture("fp_grenade.png")
    e.look(0, -250)
    e.xdotool("mousedown", "1")
    time.sleep(0.5)
    e.xdotool("mouseup", "1")
    f.check(seen(r"^grenade id=%s " % me), "a thrown grenade")
    f.check(seen(r"^explode id=%s " % me, 6), "the grenade explodes")

    # Chat to all with a completed command, then to the team.
    key("3")
    key("t")
    time.sleep(0.2)
    e.xdotool("type", "--delay", "40", "/ti")
    key("Tab", "Return")
    f.check(seen(r"^chat id=%s type=0 text=/time$" % me), "global chat with a completed command")
    key("y")
    time.sleep(0.2)
    e.xdotool("type", "--delay", "40", "hold the bridge")
    key("Return")
    f.check(seen(r"^chat id=%s type=1 text=hold the bridge$" % me), "team chat")

    # The team menu by its key, then the second team.
    key("comma")
    key("2")
    f.check(seen(r"^team id=%s team=1$" % me), "a team change")
    f.check(seen(r"^kill victim=%s killer=%s type=5$" % (me, me)), "the server answers the team change")

    f.check(client.proc.poll() is None, "the client is still running")
    refused = [l for l in lines() if l.endswith(" refused")]
    f.check(not refused, "nothing refused:\n  " + "\n  ".join(refused))
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "SIGTERM ends the client with status 0 (got %r)" % status)
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])
except SystemExit:
    pass
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    e.stop_processes(bot, server)
    if f.items:
        print("record:\n" + e.read(record)[-6000:])
f.finish(keep=None if not f.items else run)
