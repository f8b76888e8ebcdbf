"""The local player's own jump and shot, played with real key and mouse events in a game against
the practice server and recorded by OpenAL's wave driver: each is heard once, when it was made,
as far apart as the two presses."""
import os
import re
import time

import gm_e2e as e
import gm_sound as s

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
game = s.Session(e, f, run, ["--record", os.path.join(run, "practice-record.txt")])
record = os.path.join(run, "practice-record.txt")


def spawned():
    return re.search(r"^spawn id=\d+ team=0 weapon=0", e.read(record), re.M) is not None


try:
    game.join()
    client = game.client
    win = client.window()
    f.check(win is not None, "the window appears")
    if not win:
        raise SystemExit
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("mousemove", "--window", win, "400", "300")
    time.sleep(1.0)
    # The first team, the rifle.
    e.xdotool("key", "--delay", "60", "1", "1")
    f.check(e.wait_for(spawned, 10), "the client spawns")
    time.sleep(2.0)

    # Held for a few frames, so that the game's input step sees it.
    e.xdotool("keydown", "space")
    jumped = game.now()
    time.sleep(0.1)
    e.xdotool("keyup", "space")
    time.sleep(2.0)
    # Up into the sky, so that the shot hits nothing.
    for _ in range(60):
        e.xdotool("mousemove_relative", "--", "0", "-4")
        time.sleep(0.01)
    time.sleep(0.5)
    e.xdotool("mousedown", "1")
    shot = game.now()
    time.sleep(0.08)
    e.xdotool("mouseup", "1")
    time.sleep(1.5)
    heard = game.heard()
    # Both are played at full gain, at the listener.
    jumps = s.find(heard, s.effect_envelope(run, "jump"), threshold=0.97, scale=(0.7, 1.5))
    shots = s.find(heard, s.effect_envelope(run, "semishoot", 100), threshold=0.97, scale=(0.7, 1.5))
    f.check(len(jumps) == 1, "the jump is heard once: %r" % jumps)
    f.check(len(shots) == 1, "the shot is heard once: %r" % shots)
    if len(jumps) == 1 and len(shots) == 1:
        # The test sees the device's log line a little after it opened, and a press reaches the
        # game within a frame or two.
        f.check(jumped - 0.3 <= jumps[0] <= jumped + 0.4, "the jump when jumped (%.2f, %.2f)" % (jumps[0], jumped))
        f.check(shot - 0.3 <= shots[0] <= shot + 0.4, "the shot when fired (%.2f, %.2f)" % (shots[0], shot))
        apart = shots[0] - jumps[0]
        f.check(abs(apart - (shot - jumped)) < 0.15,
                "as far apart as the presses (%.2f s heard, %.2f s pressed)" % (apart, shot - jumped))
finally:
    game.close()
f.finish(keep=run)
