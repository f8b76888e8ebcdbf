#pragma once
// Hand-written byte strings for the packet tests: hex pairs, with "text" for characters.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

// "01 ff 'ab' 00" -> {0x01, 0xff, 'a', 'b', 0x00}; blanks between tokens are ignored.
inline std::vector<uint8_t> hex(const std::string& s) {
    std::vector<uint8_t> out;
    for(size_t i = 0; i < s.size();) {
        char c = s[i];
        if(isspace((unsigned char)c)) {
            i++;
        } else if(c == '\'') {
            size_t end = s.find('\'', i + 1);
            for(size_t k = i + 1; k < end; k++)
                out.push_back((uint8_t)s[k]);
            i = end + 1;
        } else {
            out.push_back((uint8_t)std::stoi(s.substr(i, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> repeat(const std::vector<uint8_t>& part, int times) {
    std::vector<uint8_t> out;
    for(int i = 0; i < times; i++)
        out = out + part;
    return out;
}

// Little-endian f32 values used in the tables.
#define F_0 "00 00 00 00"
#define F_1 "00 00 80 3F"
#define F_2 "00 00 00 40"
#define F_3 "00 00 40 40"
#define F_HALF "00 00 00 3F"
#define F_M1 "00 00 80 BF"
#define F_10 "00 00 20 41"
#define F_63 "00 00 7C 42"
#define F_100 "00 00 C8 42"
#define F_256 "00 00 80 43"
