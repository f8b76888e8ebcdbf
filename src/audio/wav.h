#pragma once
// The sound-file reader: RIFF/WAVE and Wave64 with PCM, IEEE float, A-law, µ-law and the two
// ADPCM kinds, decoded by libsndfile and converted to signed 16-bit samples.
//
// Our own check of the container comes first, so that only what the game accepts reaches the
// library: short or oversized chunks, zero fields, a block align below the channel count, an
// extensible format whose extension is not 22 bytes and unknown format tags are refused.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WavSamples {
    std::vector<int16_t> samples; // interleaved, frames x channels
    int channels = 0;
    int sample_rate = 0;

    [[nodiscard]] size_t frames() const { return channels > 0 ? samples.size() / (size_t)channels : 0; }
};

// Decodes a whole file held in memory. On failure returns none and, when `error` is given,
// a short reason ("not a RIFF/WAVE or Wave64 file", ...).
[[nodiscard]] std::optional<WavSamples> wav_decode_s16(const uint8_t* data, size_t size, std::string* error = nullptr);

// Reads and decodes a file; failures are logged with the path and the reason.
[[nodiscard]] std::optional<WavSamples> wav_read_s16(const char* path);

// One channel: the average of each frame's channels, the sum taken wide and the quotient truncated
// toward zero (for stereo the average of left and right).
[[nodiscard]] std::vector<int16_t> wav_mix_to_mono(const WavSamples& wav);

// An IEEE float sample as a signed 16-bit one: below -1 gives -32768, above 1 gives 32767,
// NaN gives 0, otherwise trunc((v + 1) x 32767.5) - 32768.
[[nodiscard]] int16_t wav_float_to_s16(double v);
