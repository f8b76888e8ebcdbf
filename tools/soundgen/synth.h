#pragma once
// A small deterministic synthesiser: mono float signals at 44.1 kHz, noise, oscillators, filters,
// struck-object modes, envelopes, saturation and a short room reverb.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int SYNTH_RATE = 44100;
constexpr double SYNTH_PI = 3.14159265358979323846;

using Signal = std::vector<float>;

Signal signal_of(double seconds);
inline size_t at_sample(double seconds) {
    return seconds <= 0 ? 0 : (size_t)(seconds * SYNTH_RATE);
}

// xorshift64*: the same numbers on every machine.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // [0, 1)
    double uniform() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    float bipolar() { return (float)(uniform() * 2 - 1); }
};

// Robert Bristow-Johnson's biquads; the coefficients may change per sample for sweeps.
struct Biquad {
    enum Kind { LOWPASS, HIGHPASS, BANDPASS };
    Kind kind = LOWPASS;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    Biquad() = default;
    Biquad(Kind k, double freq, double q) : kind(k) { set(freq, q); }
    void set(double freq, double q);
    float operator()(float x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return (float)y;
    }
};

// Envelope and frequency curves take the time in seconds from the layer's start.
using Curve = std::function<double(double t)>;

// Rises linearly over `attack`, then falls exponentially with time constant `decay`.
Curve env_hit(double attack, double decay);
// Rises over `attack`, holds to `hold`, then falls linearly to zero over `release`.
Curve env_hold(double attack, double hold, double release);
// Exponential glide from `from` to `to` over `time` (then stays at `to`).
Curve glide(double from, double to, double time);
Curve constant(double v);

enum Wave { SINE, SQUARE, SAW, TRIANGLE };

// Filtered noise: a biquad of `kind` whose centre follows `freq`, times `env` and `gain`.
void add_noise(Signal& s, double start, double length, Rng& rng, Biquad::Kind kind, const Curve& freq, double q,
               const Curve& env, double gain);
// A tone whose frequency follows `freq` (band-limited enough at the levels used here).
void add_tone(Signal& s, double start, double length, Wave wave, const Curve& freq, const Curve& env, double gain,
              double phase = 0);

// One resonance of a struck object.
struct Mode {
    double freq, decay, amp;
};
// A strike: every mode rings from `start` with its own decay; `pitch` scales all frequencies.
void add_strike(Signal& s, double start, const std::vector<Mode>& modes, double gain, double pitch = 1,
                double attack = 0.0005);
// A short mechanical click: a bright noise tick and two metallic modes.
void add_click(Signal& s, double start, Rng& rng, double brightness, double gain);

void saturate(Signal& s, double drive);
void lowpass(Signal& s, double freq);
void highpass(Signal& s, double freq);
// A small Schroeder room; `mix` is the wet level, `size` scales the delays.
void reverb(Signal& s, double mix, double size, double damping);
// Scales the signal so its largest magnitude is `peak`, then fades the last `fade` seconds.
void finish(Signal& s, double peak, double fade = 0.01);

std::vector<int16_t> to_pcm16(const Signal& s);
// A mono 16-bit 44.1 kHz RIFF/WAVE file image.
std::vector<uint8_t> wav_file_bytes(const std::vector<int16_t>& samples);
