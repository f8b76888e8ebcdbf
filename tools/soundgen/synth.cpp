/*
 * Builds a sound by summing layers of noise, tones and decaying sines into a buffer that already
 * has its final length, since layers are cut at its end. Later passes rework the whole buffer in
 * place, and the result can be quantised and wrapped as a WAV image. Curves are sampled with time
 * counted from their own layer's start. Noise layers and clicks draw from the caller's generator,
 * so changing their order or length changes the later draws. The finishing pass comes last,
 * because another filter or reverb would alter its peak and fade.
 */
#include "synth.h"

#include <algorithm>

Signal signal_of(double seconds) {
    // The extra sample keeps the buffer non-empty even for a zero duration.
    return Signal(at_sample(seconds) + 1, 0.0f);
}

void Biquad::set(double freq, double q) {
    // Stays under the Nyquist limit: at 44100 Hz the ceiling is 19845 Hz.
    freq = std::clamp(freq, 10.0, SYNTH_RATE * 0.45);
    const double w = 2 * SYNTH_PI * freq / SYNTH_RATE;
    const double cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    double n0, n1, n2;
    switch(kind) {
        case LOWPASS: n0 = (1 - cw) / 2, n1 = 1 - cw, n2 = (1 - cw) / 2; break;
        case HIGHPASS: n0 = (1 + cw) / 2, n1 = -(1 + cw), n2 = (1 + cw) / 2; break;
        default: n0 = alpha, n1 = 0, n2 = -alpha; break;
    }
    // Dividing by a0 here saves it per sample. The filter's history is left alone, so a sweep can
    // retune mid-signal.
    const double a0 = 1 + alpha;
    b0 = n0 / a0, b1 = n1 / a0, b2 = n2 / a0;
    a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
}

Curve env_hit(double attack, double decay) {
    return [=](double t) {
        if(t < attack)
            return t / attack;
        return std::exp(-(t - attack) / decay);
    };
}

Curve env_hold(double attack, double hold, double release) {
    return [=](double t) {
        if(t < attack)
            return t / attack;
        // `hold` is a time from the layer's start, not a length after the attack: with 0.1, 0.3,
        // 0.2 the level is 0.5 at t = 0.4 and zero from 0.5.
        if(t < hold)
            return 1.0;
        return std::max(0.0, 1 - (t - hold) / release);
    };
}

Curve glide(double from, double to, double time) {
    return [=](double t) {
        if(t >= time)
            return to;
        // Equal times give equal ratios, so 400 to 100 passes 200 halfway. Both ends must be
        // nonzero and share a sign.
        return from * std::pow(to / from, t / time);
    };
}

Curve constant(double v) {
    return [=](double) { return v; };
}

void add_noise(Signal& s, double start, double length, Rng& rng, Biquad::Kind kind, const Curve& freq, double q,
               const Curve& env, double gain) {
    Biquad f(kind, freq(0), q);
    const size_t a = at_sample(start), n = at_sample(length);
    for(size_t i = 0; i < n && a + i < s.size(); i++) {
        const double t = (double)i / SYNTH_RATE;
        // Retuning every 16 samples, about 0.36 ms, spares a curve call and trigonometry on the
        // rest.
        if(i % 16 == 0)
            f.set(freq(t), q);
        s[a + i] += (float)(f(rng.bipolar()) * env(t) * gain);
    }
}

void add_tone(Signal& s, double start, double length, Wave wave, const Curve& freq, const Curve& env, double gain,
              double phase) {
    const size_t a = at_sample(start), n = at_sample(length);
    for(size_t i = 0; i < n && a + i < s.size(); i++) {
        const double t = (double)i / SYNTH_RATE;
        double v;
        switch(wave) {
            case SINE: v = std::sin(2 * SYNTH_PI * phase); break;
            case SQUARE: v = phase < 0.5 ? 1 : -1; break;
            case SAW: v = 2 * phase - 1; break;
            default: v = 4 * std::fabs(phase - 0.5) - 1; break;
        }
        s[a + i] += (float)(v * env(t) * gain);
        // Phase counts cycles and accumulates, so a changing frequency bends the wave without a
        // jump; 441 Hz adds 0.01 per sample.
        phase += freq(t) / SYNTH_RATE;
        phase -= std::floor(phase);
    }
}

void add_strike(Signal& s, double start, const std::vector<Mode>& modes, double gain, double pitch, double attack) {
    const size_t a = at_sample(start);
    for(const Mode& m : modes) {
        const double f = m.freq * pitch;
        // Modes this high are dropped, as those past Nyquist would fold back as false lower tones.
        if(f >= SYNTH_RATE * 0.45)
            continue;
        // After seven time constants a mode is down to about 0.0009 of its level, so the cut is
        // inaudible.
        const size_t n = at_sample(m.decay * 7);
        for(size_t i = 0; i < n && a + i < s.size(); i++) {
            const double t = (double)i / SYNTH_RATE;
            const double e = std::min(1.0, t / attack) * std::exp(-t / m.decay);
            s[a + i] += (float)(std::sin(2 * SYNTH_PI * f * t) * e * m.amp * gain);
        }
    }
}

void add_click(Signal& s, double start, Rng& rng, double brightness, double gain) {
    add_noise(s, start, 0.012, rng, Biquad::BANDPASS, constant(3500 * brightness), 1.2, env_hit(0.0003, 0.0025),
              gain * 1.6);
    add_strike(s, start,
               {{rng.range(2200, 2600) * brightness, 0.006, 0.5}, {rng.range(4100, 4700) * brightness, 0.004, 0.35},
                {rng.range(900, 1100) * brightness, 0.01, 0.3}},
               gain);
}

void saturate(Signal& s, double drive) {
    // Dividing by this keeps full scale at full scale while lifting quieter samples: with drive 2,
    // 0.5 becomes about 0.79.
    const double norm = std::tanh(drive);
    for(float& v : s)
        v = (float)(std::tanh(v * drive) / norm);
}

void lowpass(Signal& s, double freq) {
    Biquad f(Biquad::LOWPASS, freq, 0.707);
    for(float& v : s)
        v = f(v);
}

void highpass(Signal& s, double freq) {
    Biquad f(Biquad::HIGHPASS, freq, 0.707);
    for(float& v : s)
        v = f(v);
}

// Four parallel combs build the decaying echoes, then two allpasses in series thicken them. The
// buffer isn't extended, so the tail needs room already in it.
void reverb(Signal& s, double mix, double size, double damping) {
    static const int comb_delays[4] = {1557, 1617, 1491, 1422};
    static const int allpass_delays[2] = {225, 556};
    struct Comb {
        std::vector<float> line;
        size_t pos = 0;
        float store = 0;
    };
    Comb combs[4];
    // The added one keeps each line non-empty, which the modulo below relies on.
    for(int c = 0; c < 4; c++)
        combs[c].line.assign((size_t)(comb_delays[c] * size) + 1, 0.0f);
    std::vector<float> ap[2];
    size_t ap_pos[2] = {0, 0};
    for(int k = 0; k < 2; k++)
        ap[k].assign((size_t)(allpass_delays[k] * size) + 1, 0.0f);
    const float feedback = 0.80f, damp = (float)damping;
    for(float& v : s) {
        float in = v * 0.25f, out = 0;
        for(Comb& c : combs) {
            float y = c.line[c.pos];
            // A one-pole lowpass inside the feedback loop makes highs die sooner; damping 0 turns
            // it off.
            c.store = y * (1 - damp) + c.store * damp;
            c.line[c.pos] = in + c.store * feedback;
            c.pos = (c.pos + 1) % c.line.size();
            out += y;
        }
        for(int k = 0; k < 2; k++) {
            float b = ap[k][ap_pos[k]];
            ap[k][ap_pos[k]] = out + b * 0.5f;
            ap_pos[k] = (ap_pos[k] + 1) % ap[k].size();
            out = b - out;
        }
        v = v + out * (float)mix;
    }
}

void finish(Signal& s, double peak, double fade) {
    // No offset to click at the start or the end of a buffer.
    highpass(s, 25);
    // Measured after the highpass, which changes the levels.
    float top = 0;
    for(float v : s)
        top = std::max(top, std::fabs(v));
    if(top > 0)
        for(float& v : s)
            v = (float)(v * peak / top);
    // A fade longer than the buffer shrinks to fit. The last sample is multiplied by zero.
    const size_t n = std::min(s.size(), at_sample(fade));
    for(size_t i = 0; i < n; i++)
        s[s.size() - 1 - i] *= (float)i / (float)n;
}

std::vector<int16_t> to_pcm16(const Signal& s) {
    std::vector<int16_t> out(s.size());
    for(size_t i = 0; i < s.size(); i++)
        out[i] = (int16_t)std::lrint(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f);
    return out;
}

namespace {
// Low byte first, as RIFF requires: 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_tag(std::vector<uint8_t>& b, const char* tag) {
    for(int i = 0; i < 4; i++)
        b.push_back((uint8_t)tag[i]);
}
} // namespace

std::vector<uint8_t> wav_file_bytes(const std::vector<int16_t>& samples) {
    const uint32_t data = (uint32_t)(samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + data);
    put_tag(b, "RIFF");
    // The RIFF size leaves out its own tag and size field, hence 44 - 8.
    put32(b, 36 + data);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1); // PCM
    put16(b, 1); // mono
    put32(b, SYNTH_RATE);
    put32(b, SYNTH_RATE * 2);
    put16(b, 2);
    put16(b, 16);
    put_tag(b, "data");
    put32(b, data);
    for(int16_t v : samples)
        put16(b, (uint16_t)v);
    return b;
}
