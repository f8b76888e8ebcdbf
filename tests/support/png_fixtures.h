#pragma once
// PNG fixtures: plain images, Base64 text of bytes, and a bomb, a PNG whose header is small and
// honest but whose image data inflates far beyond it (one dynamic-Huffman deflate block of a
// literal followed by 258-byte copies at two bits each); and the peak memory, which a decoder
// that inflates a bomb raises by the bomb's size.
#include <lodepng.h>

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A w x h RGBA image of one grey; empty if it could not be encoded.
inline std::vector<uint8_t> png_plain(unsigned w, unsigned h) {
    std::vector<uint8_t> pixels((size_t)w * h * 4, 200);
    unsigned char* out = nullptr;
    size_t size = 0;
    std::vector<uint8_t> png;
    if(lodepng_encode32(&out, &size, pixels.data(), w, h) == 0)
        png.assign(out, out + size);
    free(out);
    return png;
}

inline std::string base64_text(const std::vector<uint8_t>& bytes) {
    static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for(; i + 2 < bytes.size(); i += 3) {
        uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], A[v & 63]};
    }
    if(i + 1 == bytes.size())
        out += {A[bytes[i] >> 2], A[(bytes[i] & 3) << 4], '=', '='};
    else if(i + 2 == bytes.size())
        out += {A[bytes[i] >> 2], A[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)], A[(bytes[i + 1] & 15) << 2], '='};
    return out;
}

inline long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

namespace png_bomb_detail {

struct Bits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(unsigned value, int count) { // least significant bit first
        for(int i = 0; i < count; i++) {
            if(used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= (uint8_t)(((value >> i) & 1) << used++);
        }
    }
    void code(unsigned value, int length) { // Huffman codes go most significant bit first
        for(int i = length - 1; i >= 0; i--)
            put((value >> i) & 1, 1);
    }
};

inline uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for(size_t i = 0; i < n; i++) {
        c ^= p[i];
        for(int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    uint32_t n = (uint32_t)data.size();
    for(int s = 24; s >= 0; s -= 8)
        out.push_back((uint8_t)(n >> s));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = crc32(out.data() + start, out.size() - start);
    for(int s = 24; s >= 0; s -= 8)
        out.push_back((uint8_t)(crc >> s));
}

} // namespace png_bomb_detail

// An 8-bit RGBA PNG of width x height whose image data inflates to about 129 bytes per input bit
// pair: `file_bytes` of file give roughly file_bytes * 1032 bytes of scanlines.
inline std::vector<uint8_t> png_bomb(unsigned width, unsigned height, size_t file_bytes) {
    using namespace png_bomb_detail;
    Bits z;
    z.put(1, 1);  // final block
    z.put(2, 2);  // dynamic Huffman
    z.put(29, 5); // 286 literal/length codes
    z.put(1, 5);  // 2 distance codes
    z.put(14, 4); // 18 code-length codes
    // Code-length code lengths in their fixed order: 18 -> 1 bit, 2 and 1 -> 2 bits.
    static const int ORDER_LENGTHS[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for(int l : ORDER_LENGTHS)
        z.put((unsigned)l, 3);
    // Canonical code-length codes: 18 = 0, 1 = 10, 2 = 11.
    auto zeros = [&](unsigned n) { z.code(0, 1), z.put(n - 11, 7); };
    z.code(3, 2);               // literal 0: length 2
    zeros(138), zeros(117);     // literals 1..255
    z.code(3, 2);               // 256 (end of block): length 2
    zeros(28);                  // 257..284
    z.code(2, 2);               // 285 (copy 258): length 1
    z.code(2, 2), z.code(2, 2); // both distance codes: length 1
    // Literal codes: 285 = 0, 0 = 10, 256 = 11. Distance 1 = code 0.
    z.code(2, 2);
    while(z.bytes.size() < file_bytes)
        z.code(0, 2); // 258 more bytes of copies
    z.code(3, 2);
    std::vector<uint8_t> zlib = {0x78, 0x01};
    zlib.insert(zlib.end(), z.bytes.begin(), z.bytes.end());
    zlib.insert(zlib.end(), {0, 0, 0, 1}); // an Adler-32 that is never reached

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for(unsigned v : {width, height})
        for(int s = 24; s >= 0; s -= 8)
            ihdr.push_back((uint8_t)(v >> s));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    return png;
}
