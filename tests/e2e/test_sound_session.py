"""A game against the practice server, heard through OpenAL's wave driver: the join's intro when the
game state arrives, and the other player's building heard where and when it happens."""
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

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
port = server.stdout.readline().strip().rsplit(":", 1)[-1]
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sound_session.bot")
bot = None
client = None
try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port], env=env)
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "Sound device:" in e.read(log), 30), "the wave driver opens as the sound device")
    opened = time.time()
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "the map arrives")
    joined = time.time() - opened
    # The bot joins after the client, walks to the middle and builds three blocks there.
    bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--script", script],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bot_started = time.time() - opened
    f.check(e.wait_for(lambda: bot.poll() is not None, 40), "the bot's script runs to its end")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the client exits with status 0 (got %r)" % status)
    text = e.read(log)
    f.check("FATAL" not in text and "Could not load sound" not in text, "no fatal errors:\n" + text[-2000:])

    channels, rate, samples = s.read_pcm16(recording)
    f.check(channels == 2 and rate == 44100, "a stereo 44.1 kHz recording (%d, %d)" % (channels, rate))
    heard = s.envelope(samples, channels)
    length = len(heard) * s.FRAME / 44100.0
    f.check(length > bot_started, "the recording covers the session (%.1f s)" % length)

    # (Its three rising notes may each look like a start.)
    intro = s.find(heard, s.effect_envelope(run, "intro", 120))
    f.check(intro and intro[-1] - intro[0] < 0.5, "the intro is heard, once: %r" % intro)
    if intro:
        # The test sees the log line a little after the state data arrived.
        f.check(joined - 1.0 <= intro[0] <= joined + 0.3,
                "the intro is heard when the game state arrives (%.2f s, join seen at %.2f s)" % (intro[0], joined))
    # The block on the ground is beyond the reach of the camera high above; the three high up are
    # heard, 1.5 s apart as the bot builds them.
    # (The intro's own ringing tail is no build.)
    intro_end = (intro[0] if intro else 0) + len(s.effect_envelope(run, "intro")) * s.FRAME / 44100.0
    builds = [t for t in s.find(heard, s.effect_envelope(run, "build"), threshold=0.85, min_level=5.0)
              if t > intro_end]
    f.check(len(builds) == 3, "the three blocks near the camera are heard, the far one not: %r" % builds)
    f.check(all(t > bot_started for t in builds), "every build after the bot arrived: %r" % builds)
    gaps = [b - a for a, b in zip(builds, builds[1:])]
    f.check(all(1.2 <= g <= 1.8 for g in gaps), "the builds are heard as far apart as they happen: %r" % gaps)
    f.check(max(abs(v) for v in samples) < 32767, "nothing clips")
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    for p in (bot, server):
        if p and p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
f.finish(keep=run)
