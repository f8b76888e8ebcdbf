// Texture upload and the textures created at start-up.
#include "render/texture.h"

#include "core/file.h"
#include "core/log.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Owns the texture objects and turns pixels into GL textures. At start-up each table entry is
// read, decoded, resized if the GL needs it and uploaded; the generated images then go through the
// same resize and upload. The resize has to come first, because the upload reads the final width,
// height and pixels. The upload also sets nearest filtering, so linear filtering must be applied
// after it.
Texture texture_splash, texture_health, texture_block, texture_grenade;
Texture texture_ammo_semi, texture_ammo_smg, texture_ammo_shotgun;
Texture texture_zoom_semi, texture_zoom_smg, texture_zoom_shotgun;
Texture texture_white, texture_target, texture_indicator, texture_player, texture_medical;
Texture texture_intel, texture_command, texture_tracer;
Texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
Texture texture_ui_box_empty, texture_ui_box_check, texture_ui_collapsed, texture_ui_expanded;
Texture texture_ui_flags, texture_ui_alert;
Texture texture_color_palette, texture_minimap, texture_gradient, texture_zero;

// The array size is fixed by TEXTURE_FILE_COUNT. Too many entries fail to compile, but too few
// would leave null paths and textures at the end for texture_init to walk into, so change both
// together.
const TextureFile texture_files[TEXTURE_FILE_COUNT] = {
    {"png/splash.png", &texture_splash, false},
    {"png/health.png", &texture_health, false},
    {"png/block.png", &texture_block, false},
    {"png/grenade.png", &texture_grenade, false},
    {"png/semiammo.png", &texture_ammo_semi, false},
    {"png/smgammo.png", &texture_ammo_smg, false},
    {"png/shotgunammo.png", &texture_ammo_shotgun, false},
    {"png/semi.png", &texture_zoom_semi, false},
    {"png/smg.png", &texture_zoom_smg, false},
    {"png/shotgun.png", &texture_zoom_shotgun, false},
    {"png/white.png", &texture_white, false},
    {"png/target.png", &texture_target, false},
    {"png/indicator.png", &texture_indicator, false},
    {"png/player.png", &texture_player, false},
    {"png/medical.png", &texture_medical, false},
    {"png/intel.png", &texture_intel, false},
    {"png/command.png", &texture_command, false},
    {"png/tracer.png", &texture_tracer, false},
    {"png/ui/wait.png", &texture_ui_wait, true},
    {"png/ui/join.png", &texture_ui_join, false},
    {"png/ui/reload.png", &texture_ui_reload, false},
    {"png/ui/bg.png", &texture_ui_bg, false},
    {"png/ui/input.png", &texture_ui_input, false},
    {"png/ui/box_empty.png", &texture_ui_box_empty, false},
    {"png/ui/box_check.png", &texture_ui_box_check, false},
    {"png/ui/collapsed.png", &texture_ui_collapsed, false},
    {"png/ui/expanded.png", &texture_ui_expanded, false},
    {"png/ui/flags.png", &texture_ui_flags, true},
    {"png/ui/alert.png", &texture_ui_alert, true},
};

// Creates a GL name only on first use. A later call on the same texture replaces the image under
// the same name.
static void upload(Texture* texture) {
    if(!texture->gl_name)
        glGenTextures(1, &texture->gl_name);
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    // RGBA rows are always a multiple of 4 bytes long, so this alignment adds no padding between
    // rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels.empty() ? nullptr : texture->pixels.data());
    // Only level 0 is supplied. The GL's default minifying filter expects mipmaps and would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_resize_pow2(Texture* texture, int minimum) {
    if(texture->pixels.empty())
        return;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // The string can be null, for instance in a core profile. That counts as no support, and sizes
    // are rounded to powers of two.
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    bool npot = extensions && strstr(extensions, "ARB_texture_non_power_of_two");
    texture_resize_pow2_with(texture, std::max((int)max_size, minimum), npot);
}

bool texture_load_png(Texture* texture, const char* path) {
    FileBuffer file = file_load(path);
    unsigned char* decoded = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = lodepng_decode32(&decoded, &w, &h, file.data(), file.size());
    if(error) {
        // A failed decode may still have allocated a buffer, and free accepts null. The texture
        // itself has not been touched yet, so a fresh one keeps gl_name 0.
        free(decoded);
        log_warn("Could not load texture (%u): %s", error, lodepng_error_text(error));
        return false;
    }
    texture->width = (int)w;
    texture->height = (int)h;
    // The pixels are copied into the vector because lodepng's buffer comes from malloc and must be
    // freed here.
    texture->pixels.assign(decoded, decoded + (size_t)w * h * 4);
    free(decoded);
    texture_resize_pow2(texture, 0);
    upload(texture);
    return true;
}

void texture_create(Texture* texture, int width, int height, std::vector<uint8_t> pixels) {
    texture->width = width;
    texture->height = height;
    texture->pixels = std::move(pixels);
    // Passing the longer side as the minimum keeps the limit from shrinking a generated image,
    // even where the GL reports a smaller maximum.
    texture_resize_pow2(texture, std::max(width, height));
    upload(texture);
}

void texture_filter_linear(unsigned gl_name) {
    glBindTexture(GL_TEXTURE_2D, gl_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_init() {
    for(const TextureFile& f : texture_files) {
        // The filter is touched only after a successful load, when gl_name refers to a real
        // texture.
        if(texture_load_png(f.texture, f.path) && f.linear)
            texture_filter_linear(f.texture->gl_name);
    }

    texture_create(&texture_color_palette, TEXTURE_PALETTE_SIZE, TEXTURE_PALETTE_SIZE, texture_palette_pixels());
    // The GL has its copy by now, so the CPU copy can be emptied.
    texture_color_palette.pixels.clear();
    // No pixels are given, so the contents are undefined until chunk tiles are written over them.
    texture_create(&texture_minimap, TEXTURE_MINIMAP_SIZE, TEXTURE_MINIMAP_SIZE, {});
    texture_create(&texture_gradient, TEXTURE_FOG_SIZE, TEXTURE_FOG_SIZE, texture_fog_pixels());
    texture_filter_linear(texture_gradient.gl_name);
    texture_create(&texture_zero, 1, 1, std::vector<uint8_t>(4, 0));
    texture_zero.pixels.clear();
}
