#pragma once
// Images: PNG files decoded to RGBA, the generated textures and the block colour palette.
#include <cstdint>
#include <vector>

struct Texture {
    int width = 0;  // after any resize
    int height = 0;
    unsigned gl_name = 0; // 0 when the image failed to decode: binds and draws nothing
    // RGBA, 4 bytes per pixel, first row is the top of the image. Kept for PNG textures and the
    // fog ramp; empty for the minimap, palette and blank textures.
    std::vector<uint8_t> pixels;
};

// Everything texture_init creates, in its order.
struct Textures {
    Texture splash, health, block, grenade;
    Texture ammo_semi, ammo_smg, ammo_shotgun;
    Texture zoom_semi, zoom_smg, zoom_shotgun;
    Texture white, target, indicator, player, medical;
    Texture intel, command, tracer;
    Texture ui_wait, ui_join, ui_reload, ui_bg, ui_input;
    Texture ui_box_empty, ui_box_check, ui_collapsed, ui_expanded;
    Texture ui_flags, ui_alert;
    Texture color_palette, minimap;
    Texture gradient; // the fog ramp
    Texture zero;     // 1 x 1, one pixel of value 0
};
extern Textures textures;

// One file texture_init loads, with where it goes and whether it is filtered linearly.
struct TextureFile {
    const char* path;
    Texture* texture;
    bool linear;
};
constexpr int TEXTURE_FILE_COUNT = 29;
extern const TextureFile texture_files[TEXTURE_FILE_COUNT];

constexpr int TEXTURE_PALETTE_SIZE = 64;
// The art's own images are far smaller; a larger one is refused before it is decoded.
constexpr unsigned TEXTURE_FILE_SIDE_MAX = 4096;
constexpr int TEXTURE_MINIMAP_SIZE = 512;
constexpr int TEXTURE_FOG_SIZE = 512;

// Loads every file of texture_files (a missing one ends the program), then creates the palette,
// minimap, fog and blank textures. Needs the GL context.
void texture_init();
// Decodes and uploads one PNG. A missing file is fatal; one that does not decode logs a warning
// and leaves gl_name 0. Returns whether the texture is usable.
bool texture_load_png(Texture* texture, const char* path);
// Uploads generated pixels (empty: an undefined image of that size) and keeps them in `pixels`.
void texture_create(Texture* texture, int width, int height, std::vector<uint8_t> pixels);
// Resizes `pixels` when the GL cannot take the size (smaller than the GL maximum or not a power
// of two without the extension). `minimum` raises the size limit.
void texture_resize_pow2(Texture* texture, int minimum);
// The same with the GL's answers given: `limit` is the largest side allowed and `npot` whether
// sizes need not be powers of two.
void texture_resize_pow2_with(Texture* texture, int limit, bool npot);
// The size texture_resize_pow2_with would give.
void texture_resize_target(int width, int height, int limit, bool npot, int* out_width, int* out_height);
void texture_filter_linear(unsigned gl_name);

// Block colour of palette cell (column, row), 8 x 8: red in the lowest byte, alpha 255.
uint32_t palette_color(int column, int row);
// The 64 x 64 palette image: each cell a 6 x 6 square with 2-pixel transparent gaps.
std::vector<uint8_t> texture_palette_pixels();
// Fog ramp texel of row i (0..511) and column j + 256 (j = -256..255), RGBA with red lowest.
uint32_t texture_fog_texel(int i, int j);
std::vector<uint8_t> texture_fog_pixels();
