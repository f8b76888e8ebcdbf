"""A game against the practice server, heard through OpenAL's wave driver: the join's intro when the
game state arrives, and the other player's building heard where and when it happens."""
import os

import gm_e2e as e
import gm_sound as s

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
here = os.path.dirname(os.path.abspath(__file__))
game = s.Session(e, f, run)
try:
    joined = game.join()
    # The bot joins after the client, walks to the middle and builds four blocks there.
    bot = game.bot(os.path.join(here, "sound_session.bot"))
    bot_started = game.now()
    f.check(e.wait_for(lambda: bot.poll() is not None, 40), "the bot's script runs to its end")
    heard = game.heard()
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
    # heard, 1.5 s apart as the bot builds them. (The intro's own ringing tail is no build.)
    intro_end = (intro[0] if intro else 0) + len(s.effect_envelope(run, "intro")) * s.FRAME / 44100.0
    builds = [t for t in s.find(heard, s.effect_envelope(run, "build"), threshold=0.85, min_level=5.0)
              if t > intro_end]
    f.check(len(builds) == 3, "the three blocks near the camera are heard, the far one not: %r" % builds)
    f.check(all(t > bot_started for t in builds), "every build after the bot arrived: %r" % builds)
    gaps = [b - a for a, b in zip(builds, builds[1:])]
    f.check(all(1.2 <= g <= 1.8 for g in gaps), "the builds are heard as far apart as they happen: %r" % gaps)
    f.check(max(abs(v) for v in game.samples) < 32767, "nothing clips")
finally:
    game.close()
f.finish(keep=run)
