// Feeds arbitrary bytes to the sound-file reader. A file that decodes must give whole frames of a
// sane channel count and rate, and mix down to exactly one sample per frame.
#include "audio/wav.h"

#include <cstdio>
#include <cstdlib>

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_wav: %s failed at line %d\n", #cond, __LINE__);                 \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::optional<WavSamples> wav = wav_decode_s16(data, size, &error);
    if(!wav) {
        REQUIRE(!error.empty());
        return 0;
    }
    REQUIRE(wav->channels >= 1 && wav->channels <= 65535);
    REQUIRE(wav->sample_rate >= 1);
    REQUIRE(wav->samples.size() % (size_t)wav->channels == 0);
    // No coding packs more than two samples into a byte.
    REQUIRE(wav->samples.size() <= size * 2 + 4096);
    std::vector<int16_t> mono = wav_mix_to_mono(*wav);
    REQUIRE(mono.size() == wav->frames());
    return 0;
}
