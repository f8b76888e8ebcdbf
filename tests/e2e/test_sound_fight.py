"""Another player's rifle heard through OpenAL's wave driver: two bots meet in the middle of the map
under the overview camera and one shoots at the other; each shot is heard once, no sooner than
the rifle can fire again, and only while they fight."""
import os
import signal
import subprocess
import time

import gm_e2e as e
import gm_sound as s

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
env, recording = s.wave_driver_env(run)
here = os.path.dirname(os.path.abspath(__file__))

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
bots = []
client = None
try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port], env=env)
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "Sound device:" in e.read(log), 30), "the wave driver opens as the sound device")
    opened = time.time()
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "the map arrives")
    for script in ("sound_target.bot", "sound_shooter.bot"):
        bots.append(subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port,
                                      "--script", os.path.join(here, script)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    started = time.time() - opened
    f.check(e.wait_for(lambda: bots[1].poll() is not None, 40), "the shooter's script runs to its end")
    fight_over = time.time() - opened
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the client exits with status 0 (got %r)" % status)

    channels, rate, samples = s.read_pcm16(recording)
    heard = s.envelope(samples, channels)
    shots = s.find(heard, s.effect_envelope(run, "semishoot", 100), threshold=0.85, min_level=20.0)
    # Joining and walking to the middle takes the first three seconds of the scripts.
    f.check(len(shots) >= 2, "the shots are heard: %r" % shots)
    f.check(all(started + 2.5 <= t <= fight_over + 0.3 for t in shots),
            "only while they fight (%.1f to %.1f s): %r" % (started + 3, fight_over, shots))
    gaps = [b - a for a, b in zip(shots, shots[1:])]
    f.check(all(g >= 0.45 for g in gaps), "one sound per shot, the rifle's half second apart at least: %r" % gaps)
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-2000:])
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    for p in bots + [server]:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
f.finish(keep=run)
