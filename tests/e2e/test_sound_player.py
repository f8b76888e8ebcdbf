"""The local player's own jump and shot, played with real key and mouse events in a game against
the practice server and recorded by OpenAL's wave driver: each is heard once, when it was made,
as far apart as the two presses."""
import os
import re
import signal
import subprocess
import time

import gm_e2e as e
import gm_sound as s

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
env, recording = s.wave_driver_env(run)
record = os.path.join(run, "practice-record.txt")

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--record", record],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
client = None


def spawned():
    return re.search(r"^spawn id=\d+ team=0 weapon=0", e.read(record), re.M) is not None


try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port], env=env)
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "Sound device:" in e.read(log), 30), "the wave driver opens as the sound device")
    opened = time.time()
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "the map arrives")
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
    jumped = time.time() - opened
    time.sleep(0.1)
    e.xdotool("keyup", "space")
    time.sleep(2.0)
    # Up into the sky, so that the shot hits nothing.
    for _ in range(60):
        e.xdotool("mousemove_relative", "--", "0", "-4")
        time.sleep(0.01)
    time.sleep(0.5)
    e.xdotool("mousedown", "1")
    shot = time.time() - opened
    time.sleep(0.08)
    e.xdotool("mouseup", "1")
    time.sleep(1.5)
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the client exits with status 0 (got %r)" % status)

    channels, rate, samples = s.read_pcm16(recording)
    heard = s.envelope(samples, channels)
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
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-2000:])
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
f.finish(keep=run)
