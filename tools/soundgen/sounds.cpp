/*
 * Synthesizes each sound effect from code alone, without recorded samples. soundgen_effect picks a
 * generator, which allocates a signal of fixed length, layers noise, tones and struck modes onto
 * it at times given in seconds, and then shapes the sum. Where they are used, the shaping steps
 * run in the order lowpass, saturate, reverb, and finish comes last in every generator. Random
 * detail comes from an Rng seeded with a constant, a different one for each sound, and passed by
 * reference through the layers. Adding, removing or reordering a draw therefore changes the random
 * details of the layers after it.
 */
#include "sounds.h"

#include <algorithm>

namespace {

using K = Biquad::Kind;

// Sand and gravel: tiny bright ticks between `from` and `to` seconds, fading over the span.
void add_grains(Signal& s, Rng& r, double from, double to, int count, double fmin, double fmax, double gain) {
    // Squaring u crowds the ticks towards the start: u = 0.5 lands a quarter of the way in. The
    // level factor falls from 1 at `from` to 0.3 at `to`, so that tick has 0.825. `to` must differ
    // from `from`, because the span is a divisor.
    for(int k = 0; k < count; k++) {
        const double u = r.uniform();
        const double t = from + (to - from) * u * u;
        const double level = gain * r.range(0.4, 1.0) * (1 - 0.7 * (t - from) / (to - from));
        add_noise(s, t, 0.008, r, K::BANDPASS, constant(r.range(fmin, fmax)), 2.5, env_hit(0.0003, 0.0015), level);
    }
}

// Water: a bubble is a sine whose pitch rises as it closes.
void add_bubbles(Signal& s, Rng& r, double from, double to, int count, double fmin, double fmax, double gain) {
    // Unlike the grains, bubbles are spread evenly over the span, and their level falls only to
    // 0.4 of its start. Each pitch climbs by a factor of 1.5 to 2.2, so a 500 Hz bubble ends
    // between 750 and 1100 Hz. Here too the span must not be zero.
    for(int k = 0; k < count; k++) {
        const double t = r.range(from, to);
        const double f = r.range(fmin, fmax);
        const double level = gain * r.range(0.4, 1.0) * (1 - 0.6 * (t - from) / (to - from));
        add_tone(s, t, 0.06, SINE, glide(f, f * r.range(1.5, 2.2), 0.05), env_hit(0.002, r.range(0.008, 0.02)),
                 level);
    }
}

// A voice through three formant filters (a grunt or a groan).
Signal voiced(double length, const Curve& pitch, const Curve& env, const double formants[3]) {
    // The sawtooth supplies the harmonics and the three bandpasses pick out the vowel. The filters
    // run in parallel on the same source and their outputs are summed, with the upper formants
    // weaker. Each formant needs a filter of its own, since a biquad carries state from sample to
    // sample. The result is not levelled; callers do that through mix and finish.
    Signal src = signal_of(length);
    add_tone(src, 0, length, SAW, pitch, env, 1.0);
    Signal out(src.size(), 0.0f);
    const double q[3] = {5, 6, 8}, g[3] = {1.0, 0.7, 0.25};
    for(int f = 0; f < 3; f++) {
        Biquad bp(K::BANDPASS, formants[f], q[f]);
        for(size_t i = 0; i < src.size(); i++)
            out[i] += (float)(bp(src[i]) * g[f]);
    }
    return out;
}

// Adds into the existing length and never grows `s`: whatever would run past the end is dropped,
// and a start beyond the end adds nothing.
void mix(Signal& s, const Signal& add, double start, double gain) {
    const size_t a = at_sample(start);
    for(size_t i = 0; i < add.size() && a + i < s.size(); i++)
        s[a + i] += (float)(add[i] * gain);
}

// One factor p scales the heel, sole and scuff frequencies together, so the variants sound like
// the same foot on slightly different ground. At p = 0.88 the heel tone falls from about 101 to 55
// Hz, at p = 1.12 from about 129 to 69 Hz. The grains keep their range and vary only through the
// random draws.
Signal footstep(uint64_t seed) {
    Signal s = signal_of(0.24);
    Rng r(seed);
    const double p = r.range(0.88, 1.12);
    // Heel, then the rest of the sole a moment later.
    add_tone(s, 0, 0.12, SINE, glide(115 * p, 62 * p, 0.07), env_hit(0.002, 0.022), 0.55);
    add_noise(s, 0, 0.1, r, K::LOWPASS, constant(650 * p), 0.8, env_hit(0.002, 0.018), 1.1);
    // The sole follows the heel by 35 to 55 ms, drawn per seed so that the rhythm of the step
    // differs too.
    const double toe = r.range(0.035, 0.055);
    add_noise(s, toe, 0.08, r, K::LOWPASS, constant(900 * p), 0.8, env_hit(0.002, 0.014), 0.6);
    add_grains(s, r, 0.002, 0.11, 18, 1500, 4200, 0.45);
    // A scuff of the sole on the ground.
    add_noise(s, 0.004, 0.09, r, K::BANDPASS, glide(900 * p, 1600 * p, 0.06), 1.2, env_hit(0.004, 0.02), 0.35);
    lowpass(s, 7500);
    finish(s, 0.42);
    return s;
}

// The main layer is a noise band sweeping upwards, from 330 to 1400 Hz before p is applied, which
// gives the slosh. p moves this band and the low tone; the spray and the bubbles keep fixed
// ranges.
Signal wade(uint64_t seed) {
    Signal s = signal_of(0.42);
    Rng r(seed);
    const double p = r.range(0.85, 1.15);
    add_noise(s, 0, 0.4, r, K::BANDPASS, glide(330 * p, 1400 * p, 0.16), 1.8, env_hit(0.018, 0.065), 1.0);
    add_noise(s, 0.005, 0.12, r, K::HIGHPASS, constant(2600), 0.7, env_hit(0.004, 0.025), 0.1);
    add_tone(s, 0, 0.1, SINE, glide(140 * p, 80 * p, 0.06), env_hit(0.004, 0.03), 0.25);
    add_bubbles(s, r, 0.02, 0.3, 7, 500, 1300, 0.2);
    lowpass(s, 5000);
    finish(s, 0.42);
    return s;
}

// A short push-off: the noise band rises while the low tone falls, and a few grains are kicked
// loose. The seed is fixed, so there is one jump sound, not a set of variants as for the
// footsteps.
Signal jump() {
    Signal s = signal_of(0.32);
    Rng r(9);
    add_noise(s, 0, 0.1, r, K::BANDPASS, glide(1100, 2600, 0.06), 0.8, env_hit(0.003, 0.028), 0.9);
    add_tone(s, 0, 0.08, SINE, glide(150, 85, 0.05), env_hit(0.002, 0.025), 0.45);
    add_grains(s, r, 0, 0.05, 8, 2000, 5000, 0.3);
    // Clothes through the air.
    add_noise(s, 0.02, 0.28, r, K::BANDPASS, glide(500, 1500, 0.22), 1.5, env_hold(0.07, 0.1, 0.16), 0.2);
    lowpass(s, 7000);
    finish(s, 0.5);
    return s;
}

// Heavier than the jump: the tone drops to 45 Hz instead of 85 and decays more slowly, and 26
// grains scatter where the jump has 8.
Signal land() {
    Signal s = signal_of(0.45);
    Rng r(10);
    add_tone(s, 0, 0.3, SINE, glide(95, 45, 0.12), env_hit(0.002, 0.06), 0.9);
    add_noise(s, 0, 0.25, r, K::LOWPASS, constant(520), 0.8, env_hit(0.002, 0.045), 1.4);
    add_grains(s, r, 0.002, 0.16, 26, 1600, 5000, 0.5);
    add_noise(s, 0.005, 0.12, r, K::BANDPASS, constant(1500), 0.8, env_hit(0.004, 0.035), 0.25);
    lowpass(s, 8000);
    finish(s, 0.62);
    return s;
}

// Built like wade but longer and brighter, with the band sweeping up to 2100 Hz. It has no low
// tone, since nothing solid is struck.
Signal waterjump() {
    Signal s = signal_of(0.5);
    Rng r(11);
    add_noise(s, 0, 0.48, r, K::BANDPASS, glide(480, 2100, 0.2), 1.6, env_hit(0.012, 0.08), 1.0);
    add_noise(s, 0.01, 0.2, r, K::HIGHPASS, constant(3000), 0.7, env_hit(0.005, 0.035), 0.15);
    add_bubbles(s, r, 0.05, 0.4, 9, 550, 1400, 0.22);
    lowpass(s, 5500);
    finish(s, 0.55);
    return s;
}

Signal waterland() {
    Signal s = signal_of(0.85);
    Rng r(12);
    add_tone(s, 0, 0.3, SINE, glide(180, 60, 0.15), env_hit(0.003, 0.06), 0.6);
    add_noise(s, 0, 0.8, r, K::BANDPASS, glide(280, 1250, 0.32), 1.4, env_hit(0.01, 0.13), 1.1);
    add_noise(s, 0.004, 0.3, r, K::HIGHPASS, constant(2500), 0.7, env_hit(0.005, 0.05), 0.18);
    // Low bubbles come first and a few high ones later. The last can start at 0.75 s and lasts
    // 0.06 s, so all of them end within the 0.85 s signal.
    add_bubbles(s, r, 0.05, 0.6, 16, 350, 1200, 0.22);
    add_bubbles(s, r, 0.25, 0.75, 6, 1800, 3000, 0.1);
    lowpass(s, 5000);
    finish(s, 0.66);
    return s;
}

// Four layers overlap from time zero: a crack of a few hundredths of a second, a blast whose
// cutoff falls from 3200 to 170 Hz, a long rumble and a sinking tone. The rumble's gain of 4.0 is
// so high because a 110 Hz lowpass leaves little of the noise.
Signal explode() {
    Signal s = signal_of(2.8);
    Rng r(13);
    add_noise(s, 0, 0.05, r, K::HIGHPASS, constant(1500), 0.7, env_hit(0.0005, 0.012), 1.2);
    add_noise(s, 0, 1.4, r, K::LOWPASS, glide(3200, 170, 0.5), 0.7, env_hit(0.003, 0.33), 1.7);
    add_noise(s, 0, 2.6, r, K::LOWPASS, constant(110), 0.8, env_hit(0.03, 0.75), 4.0);
    add_tone(s, 0, 1.4, SINE, glide(64, 28, 0.6), env_hit(0.004, 0.33), 0.9);
    // Earth and stones coming down.
    for(int k = 0; k < 40; k++) {
        // The exponent favours early stones: u = 0.5 gives about 0.65 s, not 0.9 s. Level decays
        // with time as well, so that stone plays at about 0.10 and the latest possible one, at
        // 1.65 s, at about 0.02.
        const double t = 0.15 + 1.5 * std::pow(r.uniform(), 1.6);
        add_noise(s, t, 0.02, r, K::BANDPASS, constant(r.range(700, 3000)), 2.0, env_hit(0.0005, 0.004),
                  0.25 * std::exp(-t / 0.7));
    }
    // Driving the signal before the reverb keeps the distortion in the blast itself; the other way
    // round, the room tail would be distorted too.
    saturate(s, 2.0);
    reverb(s, 0.3, 1.6, 0.5);
    finish(s, 0.98, 0.4);
    return s;
}

// Duller than the explosion on land: there is no initial crack, the blast starts at 650 Hz instead
// of 3200, and a lowpass at 4500 Hz covers the whole mix before the reverb.
Signal waterexplode() {
    Signal s = signal_of(2.4);
    Rng r(14);
    add_noise(s, 0, 0.8, r, K::LOWPASS, glide(650, 100, 0.3), 0.7, env_hit(0.003, 0.22), 2.2);
    add_tone(s, 0, 1.0, SINE, glide(55, 30, 0.4), env_hit(0.004, 0.28), 0.8);
    // The water column goes up and falls back.
    add_noise(s, 0.05, 1.6, r, K::BANDPASS, glide(380, 1600, 0.6), 1.2, env_hit(0.12, 0.38), 1.2);
    add_noise(s, 0.08, 1.0, r, K::HIGHPASS, constant(2600), 0.7, env_hit(0.08, 0.2), 0.15);
    add_bubbles(s, r, 0.1, 1.4, 34, 280, 1100, 0.3);
    add_bubbles(s, r, 0.6, 2.0, 26, 1500, 3500, 0.14);
    lowpass(s, 4500);
    reverb(s, 0.15, 1.4, 0.6);
    finish(s, 0.95, 0.3);
    return s;
}

// Each mode is a frequency in Hz, a decay in seconds and a gain. The frequencies are not whole
// multiples of one another (2790 is about 2.36 times 1180), which makes the hit sound like metal
// and not like a note.
const std::vector<Mode> CAN = {{1180, 0.045, 1}, {2790, 0.03, 0.6}, {4350, 0.018, 0.4}, {620, 0.04, 0.45}};

Signal grenadebounce() {
    Signal s = signal_of(0.4);
    Rng r(15);
    add_strike(s, 0, CAN, 0.8);
    add_noise(s, 0, 0.05, r, K::LOWPASS, constant(900), 0.8, env_hit(0.001, 0.014), 0.8);
    // It skips once more.
    add_strike(s, 0.085, CAN, 0.3, 1.04);
    add_noise(s, 0.085, 0.03, r, K::LOWPASS, constant(1100), 0.8, env_hit(0.001, 0.008), 0.3);
    finish(s, 0.72);
    return s;
}

// A rising scrape leads into the release: the click at 68 ms comes just before the ring at 70 ms.
// The ring's modes last up to 0.12 s, far longer than those of the grenade's own body.
Signal pin() {
    Signal s = signal_of(0.6);
    Rng r(16);
    add_noise(s, 0, 0.08, r, K::BANDPASS, glide(3000, 5200, 0.06), 3.0, env_hold(0.006, 0.05, 0.02), 0.35);
    add_click(s, 0.068, r, 1.2, 0.5);
    add_strike(s, 0.07, {{3150, 0.12, 1}, {5230, 0.08, 0.6}, {7810, 0.05, 0.35}, {1870, 0.09, 0.3}}, 0.7);
    finish(s, 0.55);
    return s;
}

Signal fallhurt() {
    Signal s = signal_of(0.62);
    Rng r(17);
    add_tone(s, 0, 0.3, SINE, glide(85, 40, 0.12), env_hit(0.002, 0.07), 1.0);
    add_noise(s, 0, 0.25, r, K::LOWPASS, constant(480), 0.8, env_hit(0.002, 0.05), 1.5);
    add_noise(s, 0.004, 0.03, r, K::BANDPASS, constant(2500), 1.5, env_hit(0.0005, 0.008), 0.9);
    add_grains(s, r, 0.002, 0.15, 24, 1500, 4500, 0.5);
    // The grunt is made as a separate signal so that its formant filters don't colour the thud. It
    // starts 25 ms after the impact and ends at 0.425 s, inside the 0.62 s buffer.
    const double formants[3] = {700, 1150, 2600};
    Signal grunt = voiced(0.4, glide(175, 105, 0.28), env_hold(0.015, 0.12, 0.2), formants);
    mix(s, grunt, 0.025, 0.9);
    finish(s, 0.78);
    return s;
}

// A small bell for the objective sounds.
void add_bell(Signal& s, double start, double f, double gain) {
    // The upper partials are weaker and die sooner, so the strike starts bright and settles on f.
    // The third and fourth are slightly off whole multiples, as in a real bell: for f = 784 they
    // lie near 2360 and 3293 Hz.
    add_strike(s, start, {{f, 0.22, 1}, {2 * f, 0.11, 0.32}, {3.01 * f, 0.06, 0.14}, {4.2 * f, 0.03, 0.06}}, gain);
    add_tone(s, start, 0.4, TRIANGLE, constant(f), env_hit(0.003, 0.1), gain * 0.25);
}

// A rising G major arpeggio, one note every 70 ms with the last one loudest. The last bell starts
// at 0.21 s, which leaves the rest of the 0.9 s for its decay and the reverb. No random numbers
// are involved.
Signal pickup() {
    Signal s = signal_of(0.9);
    const double notes[4] = {784, 988, 1175, 1568};
    for(int n = 0; n < 4; n++)
        add_bell(s, 0.07 * n, notes[n], n == 3 ? 1.0 : 0.75);
    reverb(s, 0.2, 1.0, 0.4);
    finish(s, 0.6, 0.1);
    return s;
}

// Brass: a sawtooth with a little vibrato, darkened and driven.
void add_brass(Signal& s, double start, double length, double f, double gain) {
    // The pitch swings by 0.4 percent, for 220 Hz between about 219.1 and 220.9. The second voice
    // sits 0.3 percent higher with a slower vibrato, so the two drift against each other and sound
    // like more than one player. `length` must be more than 0.3, because length - 0.3 is the hold
    // time.
    Curve vib = [f](double t) { return f * (1 + 0.004 * std::sin(2 * SYNTH_PI * 5.5 * t)); };
    add_tone(s, start, length, SAW, vib, env_hold(0.06, length - 0.3, 0.3), gain);
    Curve detuned = [f](double t) { return f * 1.003 * (1 + 0.004 * std::sin(2 * SYNTH_PI * 5.1 * t + 1)); };
    add_tone(s, start, length, SAW, detuned, env_hold(0.07, length - 0.3, 0.3), gain * 0.6, 0.3);
}

Signal horn() {
    Signal s = signal_of(2.4);
    // A short pickup chord, then the long one a fourth higher.
    const double first[3] = {165, 208, 247}, second[4] = {110, 220, 277.2, 329.6};
    for(double f : first)
        add_brass(s, 0, 0.4, f, 0.25);
    for(double f : second)
        add_brass(s, 0.28, 1.9, f, f < 200 ? 0.3 : 0.25);
    // Filtering first means the drive works on a dark tone and adds some overtones back; the
    // reverse order would remove them again.
    lowpass(s, 2000);
    saturate(s, 1.6);
    reverb(s, 0.25, 1.5, 0.5);
    finish(s, 0.85, 0.2);
    return s;
}

// The weapons fill this by position with fourteen plain doubles, so a changed field order compiles
// without complaint and alters every gun. Frequencies are in Hz, times and decays in seconds.
struct GunShot {
    double crack_hp, blast_from, blast_to, blast_time, blast_decay;
    double body_from, body_to, body_decay, tail_lp, tail_decay;
    double drive, room_mix, room_size, length;
};

// Shared recipe for the guns: a crack, a blast with a falling cutoff, a low body tone and a duller
// tail that enters after 15 ms. The times for the body glide and the final fade derive from the
// parameters: a decay of 0.04 gives a glide of 0.06 s, a length of 0.9 a fade argument of 0.18.
Signal gunshot(const GunShot& g, uint64_t seed) {
    Signal s = signal_of(g.length);
    Rng r(seed);
    add_noise(s, 0, 0.03, r, K::HIGHPASS, constant(g.crack_hp), 0.7, env_hit(0.0003, 0.005), 1.5);
    add_noise(s, 0, g.length, r, K::LOWPASS, glide(g.blast_from, g.blast_to, g.blast_time), 0.7,
              env_hit(0.001, g.blast_decay), 1.7);
    add_tone(s, 0, g.length, SINE, glide(g.body_from, g.body_to, g.body_decay * 1.5), env_hit(0.001, g.body_decay), 1.0);
    add_noise(s, 0.015, g.length, r, K::LOWPASS, constant(g.tail_lp), 0.7, env_hit(0.01, g.tail_decay), 0.45);
    saturate(s, g.drive);
    reverb(s, g.room_mix, g.room_size, 0.45);
    finish(s, 0.97, g.length * 0.2);
    return s;
}

// The middle one of the three guns: its body falls from 160 to 70 Hz, between the higher smg and
// the lower shotgun, and its tail decay of 0.2 s also lies between theirs.
Signal semishoot() {
    return gunshot({2000, 6500, 500, 0.08, 0.045, 160, 70, 0.04, 900, 0.2, 2.5, 0.25, 1.3, 0.9}, 20);
}

Signal smgshoot() {
    Signal s = gunshot({3000, 5000, 1300, 0.04, 0.022, 240, 125, 0.02, 1600, 0.06, 2.2, 0.14, 0.8, 0.36}, 22);
    // gunshot keeps its generator to itself, so the click needs another. It is added after the
    // drive and the reverb and therefore stays dry and sharp; finish has to run again because the
    // sum has changed.
    Rng r(122);
    add_click(s, 0.03, r, 1.3, 0.12);
    finish(s, 0.9, 0.05);
    return s;
}

// The lowest body, the slowest blast and the longest tail of the three, with the strongest drive
// and the largest room.
Signal shotgunshoot() {
    return gunshot({1500, 4500, 250, 0.15, 0.09, 110, 45, 0.08, 600, 0.38, 3.0, 0.3, 1.5, 1.3}, 24);
}

// Metal on metal: a magazine seating, a bolt closing.
void add_clack(Signal& s, double start, Rng& r, double pitch, double gain) {
    // `pitch` shifts the struck modes, the thud and the click together, so the part seems smaller
    // or larger without changing character. At 1.15 the 820 Hz mode moves to 943 and the thud's
    // cutoff from 1300 to 1495 Hz. `gain` likewise scales all three.
    add_strike(s, start, {{820, 0.02, 1}, {1960, 0.014, 0.6}, {3400, 0.008, 0.4}, {5300, 0.005, 0.25}}, gain, pitch);
    add_noise(s, start, 0.03, r, K::LOWPASS, constant(1300 * pitch), 0.8, env_hit(0.0005, 0.008), gain * 0.9);
    add_click(s, start, r, pitch, gain * 0.5);
}

// The band rises by 40 percent over the slide, for example from 1700 to 2380 Hz, and the envelope
// times scale with the length, so short and long slides keep the same shape.
void add_slide(Signal& s, double start, double length, Rng& r, double f, double gain) {
    add_noise(s, start, length, r, K::BANDPASS, glide(f, f * 1.4, length), 2.0,
              env_hold(length * 0.2, length * 0.7, length * 0.3), gain);
}

// The start times tell the story: a click and a slide take the magazine out, a pause follows, then
// a slide ending at 0.71 s runs into the clack at 0.72 s that seats the new one. The bolt follows
// from 1.0 s. Moving one part of a pair means moving the other.
Signal semireload() {
    Signal s = signal_of(1.45);
    Rng r(21);
    add_click(s, 0.05, r, 1.0, 0.6);
    add_slide(s, 0.09, 0.22, r, 1700, 0.12);
    add_slide(s, 0.55, 0.16, r, 1500, 0.1);
    add_clack(s, 0.72, r, 1.0, 0.8);
    add_click(s, 1.0, r, 0.8, 0.55);
    add_slide(s, 1.01, 0.08, r, 2200, 0.15);
    add_clack(s, 1.16, r, 1.15, 1.0);
    finish(s, 0.55, 0.05);
    return s;
}

// The same sequence as semireload, but quicker and pitched higher for a smaller weapon, with a
// slap 50 ms after the magazine seats.
Signal smgreload() {
    Signal s = signal_of(1.3);
    Rng r(23);
    add_click(s, 0.04, r, 1.2, 0.6);
    add_slide(s, 0.07, 0.12, r, 2000, 0.12);
    add_slide(s, 0.42, 0.12, r, 1800, 0.1);
    add_clack(s, 0.55, r, 1.2, 0.8);
    // The palm slapping the magazine home.
    add_noise(s, 0.6, 0.05, r, K::LOWPASS, constant(800), 0.8, env_hit(0.001, 0.015), 1.0);
    add_tone(s, 0.6, 0.06, SINE, constant(190), env_hit(0.001, 0.015), 0.4);
    add_click(s, 0.93, r, 1.4, 0.5);
    add_slide(s, 0.94, 0.07, r, 3000, 0.14);
    add_clack(s, 1.04, r, 1.3, 0.9);
    finish(s, 0.55, 0.05);
    return s;
}

// A rising scrape with a knock and a click together at 75 ms, just before the scrape ends, so that
// the movement seems to be stopped by the hit.
Signal shotgunreload() {
    Signal s = signal_of(0.3);
    Rng r(25);
    add_noise(s, 0, 0.09, r, K::BANDPASS, glide(1400, 2600, 0.08), 1.5, env_hold(0.01, 0.06, 0.03), 0.3);
    add_strike(s, 0.075, {{650, 0.025, 1}, {1500, 0.015, 0.5}, {2900, 0.01, 0.3}}, 0.8);
    add_click(s, 0.075, r, 0.9, 0.5);
    finish(s, 0.5, 0.03);
    return s;
}

Signal cock() {
    Signal s = signal_of(0.5);
    Rng r(26);
    // Both ends of the stroke use the same modes, since the same part is hit. The second is 1.15
    // times higher (420 Hz becomes 483) and louder, and the slide between them fills the time from
    // 20 to 140 ms.
    const std::vector<Mode> pump = {{420, 0.03, 1}, {1100, 0.02, 0.6}, {2300, 0.012, 0.4}, {3900, 0.006, 0.25}};
    add_strike(s, 0, pump, 0.9);
    add_click(s, 0, r, 1.0, 0.6);
    add_slide(s, 0.02, 0.12, r, 1200, 0.25);
    add_strike(s, 0.17, pump, 1.0, 1.15);
    add_click(s, 0.17, r, 1.1, 0.7);
    add_noise(s, 0.17, 0.04, r, K::LOWPASS, constant(1000), 0.8, env_hit(0.0005, 0.01), 0.7);
    finish(s, 0.72, 0.05);
    return s;
}

Signal hitground() {
    Signal s = signal_of(0.35);
    Rng r(27);
    add_strike(s, 0, {{240, 0.04, 1}, {510, 0.025, 0.6}, {1180, 0.012, 0.3}}, 1.0);
    add_noise(s, 0, 0.1, r, K::LOWPASS, constant(1500), 0.8, env_hit(0.001, 0.028), 1.0);
    add_grains(s, r, 0.005, 0.14, 20, 1500, 4500, 0.4);
    // The blade rings a little.
    add_strike(s, 0, {{1850, 0.05, 0.15}, {3900, 0.03, 0.08}}, 1.0);
    finish(s, 0.7);
    return s;
}

// No struck modes here, unlike hitground: only a falling tone and filtered noise, so nothing rings
// and the hit sounds soft.
Signal hitplayer() {
    Signal s = signal_of(0.25);
    Rng r(28);
    add_tone(s, 0, 0.2, SINE, glide(125, 60, 0.05), env_hit(0.001, 0.03), 1.0);
    add_noise(s, 0, 0.1, r, K::BANDPASS, glide(1800, 600, 0.04), 1.0, env_hit(0.001, 0.022), 1.2);
    add_noise(s, 0.002, 0.2, r, K::LOWPASS, constant(420), 0.8, env_hit(0.002, 0.045), 1.0);
    finish(s, 0.75);
    return s;
}

Signal build() {
    Signal s = signal_of(0.25);
    Rng r(29);
    const std::vector<Mode> wood = {{680, 0.03, 1}, {1370, 0.02, 0.55}, {2210, 0.01, 0.3}, {3150, 0.006, 0.2}};
    add_strike(s, 0, wood, 1.0);
    add_noise(s, 0, 0.02, r, K::BANDPASS, constant(1500), 1.0, env_hit(0.0005, 0.004), 0.7);
    // A lighter second knock after 45 ms, 3 percent higher, makes the block seem to settle into
    // place.
    add_strike(s, 0.045, wood, 0.3, 1.03);
    finish(s, 0.62);
    return s;
}

Signal woosh() {
    Signal s = signal_of(0.36);
    Rng r(30);
    const double span = 0.3;
    // The squared sine is 0 at both ends and 1 at 0.15 s, so the swing begins and ends without a
    // click. Past the span it would rise again, hence the cut to 0. The sweep clamps t for the
    // same reason: it peaks at 1850 Hz along with the loudness, then stays near 350.
    Curve bell = [span](double t) { return t < span ? std::pow(std::sin(SYNTH_PI * t / span), 2) : 0.0; };
    Curve sweep = [span](double t) { return 350 + 1500 * std::sin(SYNTH_PI * std::min(t, span) / span); };
    add_noise(s, 0, span, r, K::BANDPASS, sweep, 3.0, bell, 1.0);
    add_noise(s, 0, span, r, K::LOWPASS, constant(380), 0.8, bell, 0.3);
    lowpass(s, 6000);
    finish(s, 0.55);
    return s;
}

Signal whack() {
    Signal s = signal_of(0.3);
    Rng r(31);
    add_noise(s, 0, 0.04, r, K::BANDPASS, constant(2200), 0.9, env_hit(0.0005, 0.008), 1.4);
    add_tone(s, 0, 0.2, SINE, glide(185, 80, 0.04), env_hit(0.001, 0.03), 1.0);
    add_strike(s, 0, {{300, 0.03, 0.8}, {720, 0.02, 0.5}, {1650, 0.01, 0.3}}, 0.8);
    add_noise(s, 0.002, 0.15, r, K::LOWPASS, constant(900), 0.8, env_hit(0.001, 0.04), 0.7);
    // The drive flattens the stacked peaks of the hit, which makes it denser at the same peak
    // level.
    saturate(s, 1.8);
    finish(s, 0.88);
    return s;
}

Signal death() {
    Signal s = signal_of(1.4);
    Rng r(32);
    const double formants[3] = {640, 1080, 2650};
    // The pitch falls by equal ratios, which the ear hears as an even slide: 185 Hz at the start,
    // about 114 halfway and 70 at 0.85 s, where the clamp holds it. The sine adds a tremble of 1
    // percent.
    Curve pitch = [](double t) { return 185 * std::pow(70.0 / 185.0, std::min(t, 0.85) / 0.85) * (1 + 0.01 * std::sin(40 * t)); };
    Signal groan = voiced(0.9, pitch, env_hold(0.03, 0.45, 0.42), formants);
    mix(s, groan, 0, 1.0);
    add_tone(s, 0, 1.2, SINE, constant(55), env_hold(0.1, 0.6, 0.5), 0.25);
    // The body hits the ground.
    add_tone(s, 0.78, 0.3, SINE, glide(90, 45, 0.12), env_hit(0.002, 0.06), 0.9);
    add_noise(s, 0.78, 0.25, r, K::LOWPASS, constant(500), 0.8, env_hit(0.002, 0.045), 1.3);
    add_grains(s, r, 0.78, 0.92, 16, 1500, 4500, 0.35);
    reverb(s, 0.2, 1.2, 0.5);
    finish(s, 0.72, 0.1);
    return s;
}

// Faint second and third harmonics keep the tone from being a bare sine; the three gains add up to
// 0.98, below full scale. `length` must exceed 0.03 for the hold time to be positive. The buffer
// is 20 ms longer than the tone.
Signal beep(double f, double length) {
    Signal s = signal_of(length + 0.02);
    add_tone(s, 0, length, SINE, constant(f), env_hold(0.004, length - 0.03, 0.03), 0.85);
    add_tone(s, 0, length, SINE, constant(f * 3), env_hold(0.004, length - 0.03, 0.03), 0.08);
    add_tone(s, 0, length, SINE, constant(f * 2), env_hold(0.004, length - 0.03, 0.03), 0.05);
    finish(s, 0.5, 0.005);
    return s;
}

// A soft rustle covers the change, and the strike at 70 ms marks the tool as in hand; its modes
// decay within hundredths of a second, so quick switching does not ring.
Signal switch_tool() {
    Signal s = signal_of(0.2);
    Rng r(35);
    add_noise(s, 0, 0.12, r, K::BANDPASS, constant(2000), 0.7, env_hold(0.01, 0.05, 0.05), 0.25);
    add_click(s, 0.02, r, 1.0, 0.6);
    add_strike(s, 0.07, {{900, 0.015, 1}, {2100, 0.01, 0.5}, {3700, 0.006, 0.3}}, 0.55);
    add_click(s, 0.07, r, 1.1, 0.3);
    finish(s, 0.48, 0.02);
    return s;
}

// Only a click and two weak, very short modes: with no blast or low tone it can't be mistaken for
// a shot.
Signal empty() {
    Signal s = signal_of(0.12);
    Rng r(36);
    add_click(s, 0.002, r, 1.5, 1.0);
    add_strike(s, 0.002, {{5200, 0.01, 0.3}, {2900, 0.008, 0.25}}, 1.0);
    finish(s, 0.48, 0.01);
    return s;
}

Signal intro() {
    Signal s = signal_of(2.0);
    const double notes[3] = {587.3, 880, 1174.7};
    for(int n = 0; n < 3; n++)
        add_bell(s, 0.16 * n, notes[n], 0.6);
    // A warm chord swells under the last note.
    Signal pad = signal_of(2.0);
    const double chord[4] = {146.8, 293.7, 370, 440};
    for(double f : chord) {
        add_tone(pad, 0.3, 1.5, SAW, constant(f), env_hold(0.35, 1.0, 0.5), 0.12);
        add_tone(pad, 0.3, 1.5, SAW, constant(f * 1.004), env_hold(0.35, 1.0, 0.5), 0.1, 0.5);
    }
    lowpass(pad, 1400);
    mix(s, pad, 0, 1.0);
    reverb(s, 0.3, 1.5, 0.5);
    finish(s, 0.6, 0.2);
    return s;
}

Signal debris() {
    Signal s = signal_of(1.5);
    Rng r(38);
    add_noise(s, 0, 0.06, r, K::BANDPASS, constant(1800), 0.8, env_hit(0.0005, 0.02), 1.0);
    add_tone(s, 0, 0.9, SINE, glide(80, 48, 0.5), env_hold(0.04, 0.3, 0.4), 0.35);
    add_noise(s, 0, 1.4, r, K::LOWPASS, constant(260), 0.8, env_hold(0.05, 0.5, 0.75), 2.2);
    // Stones crumbling and knocking together, thinning out.
    for(int k = 0; k < 70; k++) {
        // Stones bunch up early and weaken with time: u = 0.5 gives about 0.41 s, where the decay
        // factor is about 0.51. Every third one is a struck mode with a pitch, 24 of the 70, and
        // the rest are noise ticks.
        const double t = 0.02 + 1.1 * std::pow(r.uniform(), 1.5);
        const double level = 0.5 * r.range(0.3, 1.0) * std::exp(-t / 0.6);
        if(k % 3 == 0)
            add_strike(s, t, {{r.range(400, 2000), r.range(0.008, 0.025), 1}}, level);
        else
            add_noise(s, t, 0.02, r, K::BANDPASS, constant(r.range(800, 3500)), 2.0, env_hit(0.0005, 0.003), level);
    }
    finish(s, 0.8, 0.2);
    return s;
}

Signal bounce() {
    Signal s = signal_of(0.6);
    Rng r(39);
    add_tone(s, 0, 0.4, SINE, glide(85, 45, 0.1), env_hit(0.002, 0.075), 1.0);
    add_noise(s, 0, 0.3, r, K::LOWPASS, constant(600), 0.8, env_hit(0.002, 0.055), 1.4);
    for(int k = 0; k < 18; k++) {
        // The exponent again favours early ticks, with u = 0.5 landing near 0.095 s. All of them
        // start within the first 0.25 s, while the thud is still sounding.
        const double t = 0.25 * std::pow(r.uniform(), 1.4);
        add_noise(s, t, 0.02, r, K::BANDPASS, constant(r.range(900, 3500)), 2.0, env_hit(0.0005, 0.003),
                  0.35 * r.range(0.4, 1.0));
    }
    finish(s, 0.75, 0.05);
    return s;
}

Signal impact() {
    Signal s = signal_of(0.4);
    Rng r(40);
    add_noise(s, 0, 0.03, r, K::BANDPASS, constant(2800), 0.8, env_hit(0.0003, 0.006), 1.2);
    add_noise(s, 0, 0.1, r, K::LOWPASS, constant(1200), 0.8, env_hit(0.001, 0.02), 0.6);
    add_noise(s, 0.002, 0.1, r, K::HIGHPASS, constant(4000), 0.7, env_hit(0.002, 0.015), 0.1);
    // A ricochet whining away.
    Curve whine = [](double t) { return 3400 * std::pow(1500.0 / 3400.0, std::min(t, 0.3) / 0.3) * (1 + 0.01 * std::sin(2 * SYNTH_PI * 30 * t)); };
    add_tone(s, 0.008, 0.35, SINE, whine, env_hit(0.006, 0.09), 0.22);
    finish(s, 0.62, 0.05);
    return s;
}

} // namespace

// The offset within a group becomes the seed, so the four footsteps use 100 to 103 and the wades
// 200 to 203; this relies on each group being consecutive in the enum. There is no default case,
// which lets compilers warn about an effect without a generator. SOUND_COUNT and values outside
// the enum give an empty signal.
Signal soundgen_effect(SoundEffect effect) {
    switch(effect) {
        case SOUND_FOOTSTEP1:
        case SOUND_FOOTSTEP2:
        case SOUND_FOOTSTEP3:
        case SOUND_FOOTSTEP4: return footstep(100 + (effect - SOUND_FOOTSTEP1));
        case SOUND_WADE1:
        case SOUND_WADE2:
        case SOUND_WADE3:
        case SOUND_WADE4: return wade(200 + (effect - SOUND_WADE1));
        case SOUND_JUMP: return jump();
        case SOUND_LAND: return land();
        case SOUND_WATERJUMP: return waterjump();
        case SOUND_WATERLAND: return waterland();
        case SOUND_EXPLODE: return explode();
        case SOUND_WATEREXPLODE: return waterexplode();
        case SOUND_GRENADEBOUNCE: return grenadebounce();
        case SOUND_PIN: return pin();
        case SOUND_FALLHURT: return fallhurt();
        case SOUND_PICKUP: return pickup();
        case SOUND_HORN: return horn();
        case SOUND_SEMISHOOT: return semishoot();
        case SOUND_SEMIRELOAD: return semireload();
        case SOUND_SMGSHOOT: return smgshoot();
        case SOUND_SMGRELOAD: return smgreload();
        case SOUND_SHOTGUNSHOOT: return shotgunshoot();
        case SOUND_SHOTGUNRELOAD: return shotgunreload();
        case SOUND_COCK: return cock();
        case SOUND_HITGROUND: return hitground();
        case SOUND_HITPLAYER: return hitplayer();
        case SOUND_BUILD: return build();
        case SOUND_WOOSH: return woosh();
        case SOUND_WHACK: return whack();
        case SOUND_DEATH: return death();
        case SOUND_BEEP1: return beep(1568, 0.3);
        case SOUND_BEEP2: return beep(1046.5, 0.12);
        case SOUND_SWITCH: return switch_tool();
        case SOUND_EMPTY: return empty();
        case SOUND_INTRO: return intro();
        case SOUND_DEBRIS: return debris();
        case SOUND_BOUNCE: return bounce();
        case SOUND_IMPACT: return impact();
        case SOUND_COUNT: break;
    }
    return {};
}
