"""A practice match from the server browser: one click starts a local practice server with bots
(team size and level from config.ini) and joins it. The player joins a team; the lone bot of the
other team comes for it and shoots it, and the player turns to the bot and shoots it. The match's
record must show both hits, no refused line from the bot, and the server must end with the client."""
import math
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
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
record = os.path.join(run, "logs", "practice-match-record.txt")

# The rounds' map: level ground, so that nothing stands between the two when they meet and the
# aim worked out from the record's positions is the aim that hits.
os.makedirs(os.path.join(run, "practice"), exist_ok=True)
subprocess.run([os.path.join(e.BIN_DIR, "glintmoor-map"), "generate-flat", os.path.join(run, "practice", "flat.vxl")],
               check=True, stdout=subprocess.DEVNULL)

# One a side (the player is its team's one), the easy level: a bot that stands still to fight.
config = os.path.join(run, "config.ini")
text = e.read(config)
text = re.sub(r"(?m)^practice_(team_size|level)\s*=.*\n?", "", text)
text = text.replace("[client]", "[client]\npractice_team_size = 1\npractice_level = easy", 1)
with open(config, "w") as fh:
    fh.write(text)

# Mouse look turns 0.002 rad per pixel; a rifle shot kicks the view up by 0.05 rad.
RAD_PER_PIXEL = 0.002
RECOIL = 25
# The "Practice match" button under the server table, at 800 x 600.
PRACTICE_BUTTON = (250, 572)


def lines():
    return e.read(record).splitlines()


def last_position(pid):
    pos = None
    for l in lines():
        m = re.match(r"^(?:position|spawn) id=%s .*?x=([-\d.]+) y=([-\d.]+) z=([-\d.]+)" % pid, l)
        if m:
            pos = tuple(float(v) for v in m.groups())
    return pos




client = None
try:
    client = e.Client(run, env={"ALSOFT_DRIVERS": "null"})
    log = e.log_path(run)
    win = client.window()
    f.check(win is not None, "the window appears")
    if not win:
        raise SystemExit
    e.xdotool("windowfocus", "--sync", win)
    time.sleep(1.5)
    e.xdotool("mousemove", "--window", win, str(PRACTICE_BUTTON[0]), str(PRACTICE_BUTTON[1]))
    e.xdotool("click", "1")
    f.check(e.wait_for(lambda: "Practice match: listening at qbl://127.0.0.1:" in e.read(log), 20),
            "the click starts the practice server")
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "and joins it: the map arrives")
    f.check(e.wait_for(lambda: any(re.match(r"^join id=\d+ team=1 .*", l) for l in lines()), 10),
            "the bot of the other team is in")
    bot = next((re.match(r"^join id=(\d+) team=1", l).group(1) for l in lines() if re.match(r"^join id=\d+ team=1", l)),
               None)
    e.xdotool("mousemove", "--window", win, "400", "300")
    time.sleep(1.0)
    e.xdotool("key", "--delay", "100", "1", "1")
    f.check(e.wait_for(lambda: any(re.match(r"^join id=\d+ team=0 weapon=0 name=DEV_CLIENT$", l) for l in lines()), 10),
            "the player joins the first team")
    me = next((re.match(r"^join id=(\d+)", l).group(1) for l in lines()
               if re.match(r"^join id=\d+ team=0 weapon=0 name=DEV_CLIENT$", l)), "0")
    # The bot that held the player's place in the first team leaves it.
    first_team_bots = [re.match(r"^join id=(\d+)", l).group(1) for l in lines()
                       if re.match(r"^join id=\d+ team=0 ", l) and "DEV_CLIENT" not in l]
    f.check(first_team_bots and e.wait_for(lambda: "bot_leave id=%s" % first_team_bots[0] in lines(), 5),
            "the bot of the player's team makes room for the player")

    shot_by_bot = lambda: any(re.match(r"^hit id=%s victim=%s type=\d$" % (bot, me), l) for l in lines())
    shot_bot = lambda: any(re.match(r"^hit id=%s victim=%s type=\d$" % (me, bot), l) for l in lines())
    # The camera after each spawn: level, along +x for the first team.
    azimuth, polar, spawns, misses = 1.57075, 1.57075, -1, 0
    end = time.time() + 200
    while time.time() < end and not (shot_by_bot() and shot_bot()):
        n = sum(1 for l in lines() if l.startswith("spawn id=%s " % me))
        if n != spawns:
            spawns, azimuth, polar = n, 1.57075, 1.57075
            time.sleep(1.0)
            # Back from the spawn, away from the base building between the player and the field.
            e.xdotool("keydown", "s")
            time.sleep(1.5)
            e.xdotool("keyup", "s")
        mine, theirs = last_position(me), last_position(bot)
        if not mine or not theirs:
            time.sleep(0.5)
            continue
        dx, dy, dz = theirs[0] - mine[0], theirs[1] - mine[1], theirs[2] + 0.8 - mine[2]
        d = math.sqrt(dx * dx + dy * dy + dz * dz)
        # Within the rifle's reach for a torso: the bot shoots from about as far.
        if d > 48 or shot_bot():
            time.sleep(0.5)
            continue
        # Turn to the bot (game axes: the view is sin/cos of the azimuth over wire x and y).
        want_az = math.atan2(dx, dy)
        turn = (azimuth - want_az + math.pi) % (2 * math.pi) - math.pi
        want_polar = math.acos(max(-1.0, min(1.0, -dz / d)))
        px, py = int(round(turn / RAD_PER_PIXEL)), int(round((want_polar - polar) / RAD_PER_PIXEL))
        e.look(px, py)
        azimuth -= px * RAD_PER_PIXEL
        polar += py * RAD_PER_PIXEL
        e.xdotool("mousedown", "1")
        time.sleep(0.08)
        e.xdotool("mouseup", "1")
        e.look(0, RECOIL)
        time.sleep(0.6)
        # Blocks between the two, or a bad angle: a step to the side now and then.
        misses += 1
        if misses % 3 == 0:
            side = "a" if misses % 6 == 0 else "d"
            e.xdotool("keydown", side)
            time.sleep(0.4)
            e.xdotool("keyup", side)
            time.sleep(0.6)
    f.check(shot_by_bot(), "the bot shoots the player")
    f.check(shot_bot(), "the player shoots the bot")
    shots = os.path.join(run, "screenshots")
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    e.xdotool("key", "F5")
    fresh = lambda: sorted(n for n in set(os.listdir(shots)) - before if n.endswith(".png"))
    if e.wait_for(fresh, 5):
        shutil.copy(os.path.join(shots, fresh()[-1]), os.path.join(artefacts, "practice_match.png"))
    f.check(not [l for l in lines() if l.endswith(" refused") and re.search(r" id=%s " % bot, l)],
            "the bot broke no rule:\n" + "\n".join(l for l in lines() if l.endswith(" refused"))[-2000:])

    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "SIGTERM ends the client with status 0 (got %r)" % status)
    f.check(e.wait_for(lambda: "shutdown" in lines(), 5), "the practice server ends with the client")
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
f.finish(keep=None if not f.items else run)
