#pragma once
// Bounds-checked little-endian reading and writing of outside bytes.
//
// A ByteCursor never reads past its end: the first read that does not fit marks the cursor
// failed, returns zero and leaves the position where it was, and every later read fails too, so
// a parser reads all its fields and checks ok() once at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct ByteCursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool failed = false;

    ByteCursor() = default;
    ByteCursor(const void* bytes, size_t length) : data((const uint8_t*)bytes), size(bytes ? length : 0) {}

    [[nodiscard]] bool ok() const { return !failed; }
    [[nodiscard]] size_t remaining() const { return failed ? 0 : size - pos; }
    [[nodiscard]] bool at_end() const { return remaining() == 0; }

    // Claims n bytes and returns where they start, or null (and failure) when fewer are left.
    const uint8_t* take(size_t n) {
        if(failed || n > size - pos) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }

    bool skip(size_t n) { return take(n) != nullptr; }

    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    int8_t i8() { return (int8_t)u8(); }

    uint32_t u32() {
        const uint8_t* p = take(4);
        if(!p)
            return 0;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
    int32_t i32() { return (int32_t)u32(); }

    float f32() {
        uint32_t bits = u32();
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f;
    }

    // Copies exactly n bytes.
    bool bytes(void* out, size_t n) {
        const uint8_t* p = take(n);
        if(p && n)
            memcpy(out, p, n);
        return p != nullptr;
    }

    // A zero-terminated text that may also end at the end of the data: consumes up to and
    // including the terminator, copies at most out_size - 1 characters and always terminates out.
    // Never fails; an absent text reads as empty.
    size_t text(char* out, size_t out_size) {
        size_t n = 0;
        while(!failed && pos < size) {
            uint8_t c = data[pos++];
            if(c == 0)
                break;
            if(n + 1 < out_size)
                out[n++] = (char)c;
        }
        if(out_size)
            out[n] = 0;
        return n;
    }

    // A fixed field of `field` bytes holding a text that need not be terminated; out must hold
    // field + 1 bytes.
    bool fixed_text(char* out, size_t field) {
        const uint8_t* p = take(field);
        size_t n = 0;
        if(p)
            while(n < field && p[n])
                n++;
        if(n)
            memcpy(out, p, n);
        out[n] = 0;
        return p != nullptr;
    }
};

// The writing side: appends little-endian fields to a byte vector.
struct ByteWriter {
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void i8(int8_t v) { u8((uint8_t)v); }
    void u32(uint32_t v) {
        for(int i = 0; i < 4; i++)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void i32(int32_t v) { u32((uint32_t)v); }
    void f32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        u32(bits);
    }
    void raw(const void* p, size_t n) {
        const uint8_t* b = (const uint8_t*)p;
        bytes.insert(bytes.end(), b, b + n);
    }
    // Writes the text, cut to max_chars, followed by its terminator.
    void text_z(const char* s, size_t max_chars) {
        size_t n = s ? strnlen(s, max_chars) : 0;
        raw(s, n);
        u8(0);
    }
};
