#pragma once
// PNG files into 8-bit RGBA, with the image's sides and the inflated data bounded before they
// are allocated: a small file must not inflate to gigabytes.
#include <cstddef>
#include <cstdint>
#include <vector>

// 0, or why not (out empty): a broken file, a side of 0 or above `side_max` (PNG_TOO_LARGE), image
// data beyond the header's size. png_error_text says it in words.
[[nodiscard]] unsigned png_decode_rgba(const uint8_t* data, size_t length, unsigned side_max, std::vector<uint8_t>& out,
                                       int* width, int* height);
constexpr unsigned PNG_TOO_LARGE = 1000;
const char* png_error_text(unsigned error);
