/*
 * Sound files are put together from the inside out: a format description becomes a chunk body,
 * bodies are wrapped as chunks, and chunks are joined behind a file header. Every number is
 * written low byte first through the put helpers, so the images do not depend on the host. Sizes
 * are computed from the real content unless an override of zero or more is passed, which lets a
 * test declare a false size over intact bytes. The builders check nothing, so a broken format is
 * written just as given.
 */
#pragma once
// Builds small RIFF/WAVE and Wave64 images byte by byte, and runs sox for the codecs worth
// comparing against another implementation.
#include "support/scratch_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void put64(Bytes& b, uint64_t v) {
    put32(b, (uint32_t)v);
    put32(b, (uint32_t)(v >> 32));
}
inline void put_tag(Bytes& b, const char* tag) {
    for(int i = 0; i < 4; i++)
        b.push_back((uint8_t)tag[i]);
}
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// The defaults describe 16-bit mono PCM at 8000 Hz. The fields are independent: a caller who
// changes channels or bits must set block_align to match, unless the mismatch is the point.
struct Fmt {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t block_align = 2;
    uint16_t bits = 16;
    Bytes extension; // after the 16 fixed bytes, including any size field
};

inline Bytes fmt_body(const Fmt& f) {
    Bytes b;
    put16(b, f.tag);
    put16(b, f.channels);
    put32(b, f.rate);
    // Bytes per second is derived, so the defaults give 8000 * 2 = 16000.
    put32(b, f.rate * f.block_align);
    put16(b, f.block_align);
    put16(b, f.bits);
    append(b, f.extension);
    return b;
}

// The 22-byte extension of an extensible format (valid bits, channel mask, sub-format GUID).
inline Bytes extensible_extension(uint16_t sub_tag, uint16_t valid_bits, uint16_t size = 22) {
    Bytes b;
    put16(b, size);
    put16(b, valid_bits);
    put32(b, 0);
    put16(b, sub_tag);
    const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), guid_tail, guid_tail + 14);
    // Cuts or zero-fills to the declared size. With 20, the last two bytes of the GUID are
    // dropped.
    b.resize(2 + size);
    return b;
}

inline Bytes riff_chunk(const char* id, const Bytes& body, int64_t size_override = -1) {
    Bytes b;
    put_tag(b, id);
    put32(b, size_override >= 0 ? (uint32_t)size_override : (uint32_t)body.size());
    append(b, body);
    // RIFF chunks start at even offsets. The pad byte is not counted in the size written above.
    if(body.size() & 1)
        b.push_back(0);
    return b;
}

// "RIFF", size, "WAVE", then the chunks as given.
inline Bytes riff_file(const std::vector<Bytes>& chunks, int64_t riff_size = -1, const char* magic = "RIFF") {
    Bytes body;
    for(const Bytes& c : chunks)
        append(body, c);
    Bytes b;
    put_tag(b, magic);
    put32(b, riff_size >= 0 ? (uint32_t)riff_size : (uint32_t)(4 + body.size()));
    put_tag(b, "WAVE");
    append(b, body);
    return b;
}

inline Bytes wav_of(const Fmt& f, const Bytes& data) {
    return riff_file({riff_chunk("fmt ", fmt_body(f)), riff_chunk("data", data)});
}

inline Bytes w64_guid(const char* four) {
    Bytes b(four, four + 4);
    const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    b.insert(b.end(), tail, tail + 12);
    return b;
}

inline Bytes w64_chunk(const char* id, const Bytes& body, int64_t size_override = -1) {
    Bytes b = w64_guid(id);
    // A Wave64 size counts its own 24-byte header, unlike a RIFF size, so an empty chunk says 24.
    put64(b, size_override >= 0 ? (uint64_t)size_override : 24 + body.size());
    append(b, body);
    // Pads to a multiple of 8, again outside the declared size: 3 bytes of body make 27, padded to
    // 32.
    while(b.size() % 8)
        b.push_back(0);
    return b;
}

inline Bytes w64_file(const std::vector<Bytes>& chunks) {
    Bytes body;
    for(const Bytes& c : chunks)
        append(body, c);
    const uint8_t riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    Bytes b(riff, riff + 16);
    // The file size covers everything: 16 for the first GUID, 8 for this field and 16 for the
    // "wave" GUID make 40.
    put64(b, 40 + body.size());
    append(b, w64_guid("wave"));
    append(b, body);
    return b;
}

inline Bytes s16_bytes(const std::vector<int16_t>& v) {
    Bytes b;
    for(int16_t s : v)
        put16(b, (uint16_t)s);
    return b;
}

inline bool have_sox() {
    return system("sox --version >/dev/null 2>&1") == 0;
}

inline Bytes read_file(const std::string& path) {
    Bytes b;
    // A file that cannot be opened gives an empty result, the same as an empty file.
    if(FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while((n = fread(buf, 1, sizeof(buf), f)) > 0)
            b.insert(b.end(), buf, buf + n);
        fclose(f);
    }
    return b;
}

inline bool write_file(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if(!f)
        return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed even after a short write, and a failure to
    // flush counts as an error.
    return fclose(f) == 0 && ok;
}
