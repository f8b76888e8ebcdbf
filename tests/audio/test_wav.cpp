// The sound-file reader: conversions to 16-bit, containers, mix-down and every refusal.
#include "audio/wav.h"

#include "audio/wav_fixture.h"
#include "support/log_capture.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Decodes straight from memory, so the tables below need no files on disk. The result is empty
// when the bytes are refused, and the reason goes to error if one is given.
std::optional<WavSamples> decode(const Bytes& b, std::string* error = nullptr) {
    return wav_decode_s16(b.data(), b.size(), error);
}

// memcpy takes the exact bit pattern, NaN included, and put32 writes it low byte first whatever
// the byte order of the host.
Bytes f32_bytes(const std::vector<float>& v) {
    Bytes b;
    for(float f : v) {
        uint32_t u;
        memcpy(&u, &f, 4);
        put32(b, u);
    }
    return b;
}

Bytes f64_bytes(const std::vector<double>& v) {
    Bytes b;
    for(double d : v) {
        uint64_t u;
        memcpy(&u, &d, 8);
        put64(b, u);
    }
    return b;
}

// Comparing one joined string instead of single samples makes a failure print both whole
// sequences.
std::string join(const std::vector<int16_t>& v) {
    std::string s;
    for(int16_t x : v)
        s += std::to_string(x) + " ";
    return s;
}

// One row of the conversion table. The loop that reads it expects one channel at 8000 Hz, so a new
// row has to use a format with those values.
struct Decoded {
    const char* name;
    Bytes file;
    std::vector<int16_t> expected;
};

// Runs sox; the command's output file is the last argument.
bool sox(const std::string& args) {
    // -D turns off dither, the noise sox may add when it reduces samples to 16 bits and which
    // would spoil an exact comparison.
    return system(("sox -D " + args + " 2>/dev/null").c_str()) == 0;
}

} // namespace

TEST_CASE("each encoding converts to 16-bit as the game's rules say") {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Fmt u8{1, 1, 8000, 1, 8, {}};
    Fmt s24{1, 1, 8000, 3, 24, {}};
    Fmt s32{1, 1, 8000, 4, 32, {}};
    Fmt s40{1, 1, 8000, 5, 40, {}};
    Fmt s72{1, 1, 8000, 9, 72, {}};
    Fmt f32{3, 1, 8000, 4, 32, {}};
    Fmt f64{3, 1, 8000, 8, 64, {}};
    Fmt f16{3, 1, 8000, 2, 16, {}};
    Fmt mulaw{7, 1, 8000, 1, 8, {}};
    Fmt alaw{6, 1, 8000, 1, 8, {}};
    Fmt ext16{0xFFFE, 1, 8000, 2, 16, extensible_extension(1, 16)};
    Fmt ext24{0xFFFE, 1, 8000, 3, 24, extensible_extension(1, 24)};
    Fmt extf{0xFFFE, 1, 8000, 4, 32, extensible_extension(3, 32)};
    // The default format, 16-bit mono at 8000 Hz, serves the container rows. Their samples need no
    // conversion, so a mismatch there points at the chunk walk: a skipped pad byte, a wrong Wave64
    // alignment, or a data chunk accepted before the format is known.
    Fmt pcm{};
    // Holds zero, both signs, both 16-bit limits and 0x1234, whose unequal bytes would reveal a
    // swapped order.
    const std::vector<int16_t> ramp = {0, 1, -1, 32767, -32768, 0x1234};

    // Unsigned bytes are centred on 0x80 and multiplied by 256, so 0xFF gives 127 * 256 = 32512.
    // Wider integers keep their top 16 bits: 56 34 12 becomes 0x1234. The float rows fit (x + 1) *
    // 32767.5 cut to a whole number, minus 32768: 0.0 gives 32767 - 32768 = -1 and 0.5 gives 49151
    // - 32768 = 16383. Values beyond 1 or -1 are clamped, and NaN becomes 0.
    const Decoded cases[] = {
        {"u8", wav_of(u8, {0x80, 0x00, 0xFF}), {0, -32768, 32512}},
        {"24-bit", wav_of(s24, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}), {0x1234, -32768}},
        {"32-bit", wav_of(s32, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}), {0x1234, -1}},
        {"40-bit keeps its upper 16 bits", wav_of(s40, {1, 2, 3, 0x34, 0x12}), {0x1234}},
        {"72-bit is silence", wav_of(s72, Bytes(18, 0x7F)), {0, 0}},
        {"float", wav_of(f32, f32_bytes({0.0f, 1.5f, -1.5f, 1.0f, -1.0f, 0.5f, nan})),
         {-1, 32767, -32768, 32767, -32768, 16383, 0}},
        {"double", wav_of(f64, f64_bytes({0.0, 0.5, -2.0, std::nan("")})), {-1, 16383, -32768, 0}},
        {"2-byte float is silence", wav_of(f16, {0x00, 0x3C, 0x00, 0xBC}), {0, 0}},
        {"mu-law", wav_of(mulaw, {0xFF, 0x7F, 0x00, 0x80}), {0, 0, -32124, 32124}},
        {"A-law", wav_of(alaw, {0xD5, 0x55, 0x80}), {8, -8, 5504}},
        {"extensible 16-bit", wav_of(ext16, s16_bytes(ramp)), ramp},
        {"extensible 24-bit", wav_of(ext24, {0x56, 0x34, 0x12}), {0x1234}},
        {"extensible float", wav_of(extf, f32_bytes({0.0f, 1.5f})), {-1, 32767}},
        {"Wave64", w64_file({w64_chunk("fmt ", fmt_body(pcm)), w64_chunk("data", s16_bytes(ramp))}), ramp},
        {"odd chunk before the data", riff_file({riff_chunk("fmt ", fmt_body(pcm)), riff_chunk("LIST", {1, 2, 3}),
                                                 riff_chunk("data", s16_bytes(ramp))}),
         ramp},
        {"chunks before the format, a data chunk among them", riff_file({riff_chunk("junk", {9, 9, 9, 9, 9}),
                                                                          riff_chunk("data", s16_bytes({7, 7})),
                                                                          riff_chunk("fmt ", fmt_body(pcm)),
                                                                          riff_chunk("data", s16_bytes(ramp))}),
         ramp},
        {"Wave64 chunk padded to 8", w64_file({w64_chunk("fmt ", fmt_body(pcm)), w64_chunk("junk", {1, 2, 3}),
                                               w64_chunk("data", s16_bytes(ramp))}),
         ramp},
        {"empty data", wav_of(pcm, {}), {}},
    };
    for(const Decoded& c : cases) {
        std::string name = c.name, error;
        CAPTURE(name);
        auto wav = decode(c.file, &error);
        CAPTURE(error);
        // Stops the case before the empty result is dereferenced. The captured error then tells
        // why the file was refused.
        REQUIRE(wav);
        CHECK(wav->channels == 1);
        CHECK(wav->sample_rate == 8000);
        std::string got = join(wav->samples), expected = join(c.expected);
        CHECK(got == expected);
    }
}

TEST_CASE("what is refused, with a reason") {
    Fmt pcm{};
    const Bytes data = s16_bytes({1, 2, 3, 4});
    auto with_fmt = [&](Fmt f) { return wav_of(f, data); };
    // Each copy starts as a good format and gets one fault, so a refusal can be traced to that
    // fault alone.
    Fmt zero_channels = pcm, zero_rate = pcm, zero_align = pcm, zero_bits = pcm, low_align = pcm, mp3 = pcm;
    zero_channels.channels = 0;
    zero_rate.rate = 0;
    zero_align.block_align = 0;
    zero_bits.bits = 0;
    // Two channels in a block of one byte leave less than a byte per channel, so no sample size
    // can be derived from it.
    low_align.channels = 2, low_align.block_align = 1;
    mp3.tag = 0x55;
    // Declares an extension of 20 bytes where the extensible format has 22, which cuts the
    // sub-format GUID short.
    Fmt ext20{0xFFFE, 1, 8000, 2, 16, extensible_extension(1, 16, 20)};
    Fmt ext_mp3{0xFFFE, 1, 8000, 2, 16, extensible_extension(0x55, 16)};
    Fmt adpcm3{2, 3, 8000, 256 * 3, 4, {}};
    Bytes short_fmt = fmt_body(pcm);
    // The fixed part of a format chunk is 16 bytes, so 14 ends before the bits field.
    short_fmt.resize(14);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const char* text = "this is not sound at all, just words";

    // The RIFF size of 35 is one below the smallest complete file: 4 for "WAVE", 8 + 16 for the
    // format chunk and 8 for an empty data chunk make 36. The rows that run past the end declare
    // 400, 1000 or 1 << 20 bytes while the body stays small.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"eleven bytes", Bytes(11, 'R')},
        {"a PNG image", png},
        {"text", Bytes(text, text + strlen(text))},
        {"RIFX", riff_file({riff_chunk("fmt ", fmt_body(pcm)), riff_chunk("data", data)}, -1, "RIFX")},
        {"RIFF size 35", riff_file({riff_chunk("fmt ", fmt_body(pcm)), riff_chunk("data", data)}, 35)},
        {"RIFF that is not WAVE", [&] {
             // Bytes 8 to 11 hold the form type, right after "RIFF" and the size.
             Bytes b = with_fmt(pcm);
             memcpy(&b[8], "AVI ", 4);
             return b;
         }()},
        {"format tag 0x55", with_fmt(mp3)},
        {"extensible with a 20-byte extension", with_fmt(ext20)},
        {"extensible hiding tag 0x55", with_fmt(ext_mp3)},
        {"format chunk of 14 bytes", riff_file({riff_chunk("fmt ", short_fmt), riff_chunk("data", data)})},
        {"format chunk past the end", riff_file({riff_chunk("fmt ", fmt_body(pcm), 400)})},
        {"data chunk past the end", riff_file({riff_chunk("fmt ", fmt_body(pcm)), riff_chunk("data", data, 1000)})},
        {"zero channels", with_fmt(zero_channels)},
        {"zero sample rate", with_fmt(zero_rate)},
        {"zero block align", with_fmt(zero_align)},
        {"zero bits", with_fmt(zero_bits)},
        {"block align below the channel count", with_fmt(low_align)},
        {"ADPCM with three channels", with_fmt(adpcm3)},
        {"no data chunk", riff_file({riff_chunk("fmt ", fmt_body(pcm))})},
        {"data but no format", riff_file({riff_chunk("data", data)})},
        {"Wave64 chunk shorter than its header",
         w64_file({w64_chunk("fmt ", fmt_body(pcm)), w64_chunk("junk", {}, 16), w64_chunk("data", data)})},
        {"Wave64 size below 80", [&] {
             Bytes b = w64_file({w64_chunk("fmt ", fmt_body(pcm)), w64_chunk("data", data)});
             // The Wave64 file size is the 64-bit little-endian number at byte 16, so 79 goes in
             // the low byte and the loop clears the other seven. The limit of 80 matches a 40-byte
             // file header plus a 40-byte format chunk.
             b[16] = 79;
             for(int i = 17; i < 24; i++)
                 b[i] = 0;
             return b;
         }()},
        {"Wave64 data past the end", w64_file({w64_chunk("fmt ", fmt_body(pcm)), w64_chunk("data", data, 1u << 20)})},
    };
    for(const auto& c : cases) {
        std::string name = c.name, error;
        CAPTURE(name);
        CHECK_FALSE(decode(c.file, &error));
        // A refusal without a reason also fails, since callers pass the text on to the user.
        CHECK_FALSE(error.empty());
    }
    // Cut anywhere inside the headers, a good file is refused too.
    const Bytes good = with_fmt(pcm);
    // The headers take 12 + 8 + 16 + 8 = 44 bytes, so the longest cut, 43, still lacks the last
    // byte of the data chunk's size.
    for(size_t cut = 0; cut < 44; cut++) {
        CAPTURE(cut);
        CHECK_FALSE(decode(Bytes(good.begin(), good.begin() + (long)cut)));
    }
}

TEST_CASE("a file that is not sound is named in a clear error") {
    const ScratchDir scratch;
    const std::string dir = scratch.path.string();
    const std::string path = dir + "/notes.wav";
    // Thirteen bytes are longer than the 12-byte RIFF header, so the content is at fault and not
    // just the length.
    REQUIRE(write_file(path, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}));
    LogCapture log;
    // Unlike wav_decode_s16, which hands the reason back, this call writes it to the log with the
    // path in front.
    CHECK_FALSE(wav_read_s16(path.c_str()));
    CHECK(log.contains(path + ": not a RIFF/WAVE or Wave64 file"));
    CHECK_FALSE(wav_read_s16((dir + "/missing.wav").c_str()));
    CHECK(log.contains("missing.wav: cannot read the file"));
}

TEST_CASE("mix-down to one channel averages each frame, truncating toward zero") {
    WavSamples stereo;
    stereo.channels = 2;
    stereo.sample_rate = 22050;
    stereo.samples = {-3, 0, 100, 51, -32768, -32768, 32767, 32767, 1, -2};
    // The halves show the truncation: -3 and 0 average -1.5 and give -1, 100 and 51 give 75, and 1
    // and -2 give 0, not -1. The pairs at the limits sum to -65536 and 65534, so the sum needs
    // more than 16 bits.
    CHECK(wav_mix_to_mono(stereo) == std::vector<int16_t>{-1, 75, -32768, 32767, 0});

    WavSamples three = stereo;
    three.channels = 3;
    three.samples = {3, 3, 4, -1, -1, 0, 32767, 32767, 32767};
    // The divisor is the channel count: 10 / 3 gives 3, -2 / 3 gives 0, and three times 32767
    // comes back unchanged.
    CHECK(wav_mix_to_mono(three) == std::vector<int16_t>{3, 0, 32767});

    WavSamples mono = stereo;
    mono.channels = 1;
    // With one channel each frame is a single sample, so the list passes through as it is.
    CHECK(wav_mix_to_mono(mono) == mono.samples);

    // Straight from a stereo file.
    Fmt st{1, 2, 8000, 4, 16, {}};
    auto wav = decode(wav_of(st, s16_bytes({-3, 0, 10, 20})));
    REQUIRE(wav);
    CHECK(wav->channels == 2);
    CHECK(wav_mix_to_mono(*wav) == std::vector<int16_t>{-1, 15});
}

TEST_CASE("codecs agree with sox's own decoding") {
    if(!have_sox()) {
        MESSAGE("sox is not installed; skipped");
        return;
    }
    const ScratchDir scratch;
    const std::string dir = scratch.path.string();
    // A tolerance of 0 demands the exact samples sox produces. A tag of 0 skips the tag check,
    // because a Wave64 file has no format tag at that offset.
    const struct {
        const char* name;
        const char* encode; // sox output options
        const char* file;
        int tolerance;       // 16-bit steps (sox rounds where the rule truncates)
        uint16_t tag;        // the tag the file must carry
    } cases[] = {
        {"MS ADPCM", "-e ms-adpcm", "ms.wav", 0, 2},
        {"IMA ADPCM", "-e ima-adpcm", "ima.wav", 0, 0x11},
        {"IMA ADPCM stereo", "-c 2 -e ima-adpcm", "ima2.wav", 0, 0x11},
        {"MS ADPCM stereo", "-c 2 -e ms-adpcm", "ms2.wav", 0, 2},
        {"A-law", "-e a-law", "alaw.wav", 0, 6},
        {"mu-law", "-e u-law", "ulaw.wav", 0, 7},
        {"u8", "-e unsigned -b 8", "u8.wav", 0, 1},
        {"24-bit extensible", "-b 24", "s24.wav", 1, 0xFFFE},
        {"float", "-e floating-point -b 32", "f32.wav", 2, 3},
        {"stereo 16-bit", "-c 2 -b 16", "st.wav", 0, 1},
        {"Wave64", "-b 16 -t w64", "w.w64", 0, 0},
    };
    for(const auto& c : cases) {
        std::string name = c.name;
        CAPTURE(name);
        const std::string src = dir + "/" + c.file, ref = dir + "/ref-" + c.file + ".wav";
        // A chord that sweeps, so every codec has something to predict.
        REQUIRE(sox("-n -r 22050 " + std::string(c.encode) + " " + src +
                    " synth 0.3 sine 300-2000 sine 440 vol 0.8"));
        // sox decodes its own file to plain 16-bit, which becomes the reference for our decoder.
        REQUIRE(sox(src + " -e signed -b 16 -t wav " + ref));
        Bytes file = read_file(src);
        if(c.tag) {
            REQUIRE(file.size() > 22);
            // The tag is at byte 20, after the 12-byte RIFF header and the 8-byte chunk header,
            // low byte first. The check makes sure sox really wrote the codec the row is meant to
            // cover.
            CHECK((file[20] | file[21] << 8) == c.tag);
        }
        auto ours = decode(file);
        auto theirs = decode(read_file(ref));
        REQUIRE(ours);
        REQUIRE(theirs);
        CHECK(ours->channels == theirs->channels);
        CHECK(ours->sample_rate == 22050);
        // Equal lengths are required before the loop below indexes both lists with one counter.
        REQUIRE(ours->samples.size() == theirs->samples.size());
        int worst = 0;
        for(size_t i = 0; i < ours->samples.size(); i++)
            worst = std::max(worst, std::abs(ours->samples[i] - theirs->samples[i]));
        // The largest single difference is judged, not the average, so one bad sample in a block
        // cannot hide among good ones.
        CHECK(worst <= c.tolerance);
    }
}

TEST_CASE("an MS ADPCM frame count beyond its data stops at the end of the data") {
    if(!have_sox()) {
        MESSAGE("sox is not installed; skipped");
        return;
    }
    const ScratchDir scratch;
    const std::string dir = scratch.path.string();
    const std::string src = dir + "/ms.wav";
    REQUIRE(sox("-n -r 22050 -e ms-adpcm " + src + " synth 0.2 sine 440"));
    Bytes file = read_file(src);
    auto honest = decode(file);
    REQUIRE(honest);
    // Starts at the first chunk, after the 12-byte RIFF header, and steps by 8 plus the chunk
    // size. Only the low two size bytes are read, which is enough for the small chunks ahead of
    // "fact".
    size_t fact = 12;
    while(fact + 12 <= file.size() && memcmp(&file[fact], "fact", 4) != 0)
        fact += 8 + (file[fact + 4] | file[fact + 5] << 8);
    REQUIRE(fact + 12 <= file.size());
    // The claims are the largest signed and unsigned 32-bit counts, where a size calculation could
    // wrap, and a modest three times the true count.
    for(uint32_t claim : {0x7FFFFFFFu, 0xFFFFFFFFu, (uint32_t)honest->samples.size() * 3}) {
        CAPTURE(claim);
        Bytes lying = file;
        // The frame count follows the chunk's 8-byte header and is overwritten low byte first.
        for(int i = 0; i < 4; i++)
            lying[fact + 8 + i] = (uint8_t)(claim >> (8 * i));
        auto wav = decode(lying);
        // Refusing the file is acceptable too. If it is decoded, the result may exceed the honest
        // length by at most 2048 samples, far below any of the claims.
        if(wav) {
            CHECK(wav->samples.size() <= honest->samples.size() + 2048);
            CHECK(std::equal(honest->samples.begin(), honest->samples.end(), wav->samples.begin()));
        }
    }
}
