"""Another player's rifle heard through OpenAL's wave driver: two bots meet in the middle of the map
under the overview camera and one shoots at the other; each shot is heard once, no sooner than
the rifle can fire again, and only while they fight."""
import os

import gm_e2e as e
import gm_sound as s

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
here = os.path.dirname(os.path.abspath(__file__))
game = s.Session(e, f, run)
try:
    game.join()
    game.bot(os.path.join(here, "sound_target.bot"))
    shooter = game.bot(os.path.join(here, "sound_shooter.bot"))
    started = game.now()
    f.check(e.wait_for(lambda: shooter.poll() is not None, 40), "the shooter's script runs to its end")
    fight_over = game.now()
    heard = game.heard()
    shots = s.find(heard, s.effect_envelope(run, "semishoot", 100), threshold=0.85, min_level=20.0)
    # Joining and walking to the middle takes the first three seconds of the scripts.
    f.check(len(shots) >= 2, "the shots are heard: %r" % shots)
    f.check(all(started + 2.5 <= t <= fight_over + 0.3 for t in shots),
            "only while they fight (%.1f to %.1f s): %r" % (started + 3, fight_over, shots))
    gaps = [b - a for a, b in zip(shots, shots[1:])]
    f.check(all(g >= 0.45 for g in gaps), "one sound per shot, the rifle's half second apart at least: %r" % gaps)
finally:
    game.close()
f.finish(keep=run)
