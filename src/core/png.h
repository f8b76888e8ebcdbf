#pragma once
// PNG files into 8-bit RGBA, with the image's sides and the inflated data bounded before they
// are allocated: a small file must not inflate to gigabytes.
#include <cstddef>
#include <cstdint>
#include <vector>

// False (out empty) on a broken file or a side of 0 or above `side_max`.
[[nodiscard]] bool png_decode_rgba(const uint8_t* data, size_t length, unsigned side_max, std::vector<uint8_t>& out,
                                   int* width, int* height);
