// Texture upload and the textures created at start-up.
#include "render/texture.h"

#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/png.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

Textures textures;

// Must hold TEXTURE_FILE_COUNT entries, since a missing one would leave a null path and texture
// for texture_init to load.
const TextureFile texture_files[TEXTURE_FILE_COUNT] = {
    {"png/splash.png", &textures.splash, false},
    {"png/health.png", &textures.health, false},
    {"png/block.png", &textures.block, false},
    {"png/grenade.png", &textures.grenade, false},
    {"png/semiammo.png", &textures.ammo_semi, false},
    {"png/smgammo.png", &textures.ammo_smg, false},
    {"png/shotgunammo.png", &textures.ammo_shotgun, false},
    {"png/semi.png", &textures.zoom_semi, false},
    {"png/smg.png", &textures.zoom_smg, false},
    {"png/shotgun.png", &textures.zoom_shotgun, false},
    {"png/white.png", &textures.white, false},
    {"png/target.png", &textures.target, false},
    {"png/indicator.png", &textures.indicator, false},
    {"png/player.png", &textures.player, false},
    {"png/medical.png", &textures.medical, false},
    {"png/intel.png", &textures.intel, false},
    {"png/command.png", &textures.command, false},
    {"png/tracer.png", &textures.tracer, false},
    {"png/ui/wait.png", &textures.ui_wait, true},
    {"png/ui/join.png", &textures.ui_join, false},
    {"png/ui/reload.png", &textures.ui_reload, false},
    {"png/ui/bg.png", &textures.ui_bg, false},
    {"png/ui/input.png", &textures.ui_input, false},
    {"png/ui/box_empty.png", &textures.ui_box_empty, false},
    {"png/ui/box_check.png", &textures.ui_box_check, false},
    {"png/ui/collapsed.png", &textures.ui_collapsed, false},
    {"png/ui/expanded.png", &textures.ui_expanded, false},
    {"png/ui/flags.png", &textures.ui_flags, true},
    {"png/ui/alert.png", &textures.ui_alert, true},
};

// Reuses an existing GL name, so names held elsewhere stay valid when the image is replaced. Each
// upload resets the filter to nearest, so linear filtering has to be set afterwards.
static void upload(Texture* texture) {
    if(!texture->gl_name)
        glGenTextures(1, &texture->gl_name);
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A null pointer reserves storage of the given size with undefined contents.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels.empty() ? nullptr : texture->pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A texture without pixels keeps its size, as there is nothing to resample.
void texture_resize_pow2(Texture* texture, int minimum) {
    if(texture->pixels.empty())
        return;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    // If GL returns no extension string, power-of-two sizes are assumed to be required.
    bool npot = extensions && strstr(extensions, "ARB_texture_non_power_of_two");
    // The larger of the two wins: a generated 512 texture keeps its size even if GL reports 256,
    // while PNG files pass 0 and obey GL's limit.
    texture_resize_pow2_with(texture, std::max((int)max_size, minimum), npot);
}

// On a decoding error the function returns before the upload, so no GL name is made. The resize
// has to precede the upload, which reads the final width, height and pixels.
bool texture_load_png(Texture* texture, const char* path) {
    FileBuffer file = file_load(path);
    unsigned error = png_decode_rgba(file.data(), file.size(), TEXTURE_FILE_SIDE_MAX, texture->pixels, &texture->width,
                                     &texture->height);
    if(error) {
        log_warn("Could not load texture (%u): %s", error, png_error_text(error));
        return false;
    }
    texture_resize_pow2(texture, 0);
    upload(texture);
    return true;
}

// Passing its own longer side as the minimum means the GL size limit never shrinks a generated
// texture; only the power-of-two rule can change it.
void texture_create(Texture* texture, int width, int height, std::vector<uint8_t> pixels) {
    texture->width = width;
    texture->height = height;
    texture->pixels = std::move(pixels);
    texture_resize_pow2(texture, std::max(width, height));
    upload(texture);
}

void texture_filter_linear(unsigned gl_name) {
    glBindTexture(GL_TEXTURE_2D, gl_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Needs to run before anything draws with these textures, and the fog ramp's filter is set only
// after its upload.
void texture_init() {
    for(const TextureFile& f : texture_files) {
        // The load comes first in the condition, so a texture that failed to decode is never
        // filtered.
        if(texture_load_png(f.texture, folders_art(f.path).c_str()) && f.linear)
            texture_filter_linear(f.texture->gl_name);
    }

    texture_create(&textures.color_palette, TEXTURE_PALETTE_SIZE, TEXTURE_PALETTE_SIZE, texture_palette_pixels());
    textures.color_palette.pixels.clear();
    // Empty pixels leave the image undefined until chunk results write their tiles into it.
    texture_create(&textures.minimap, TEXTURE_MINIMAP_SIZE, TEXTURE_MINIMAP_SIZE, {});
    texture_create(&textures.gradient, TEXTURE_FOG_SIZE, TEXTURE_FOG_SIZE, texture_fog_pixels());
    texture_filter_linear(textures.gradient.gl_name);
    // Once this has a name, the model renderer's blank_texture returns it instead of making its
    // own.
    texture_create(&textures.zero, 1, 1, std::vector<uint8_t>(4, 0));
    // GL holds its own copy after the upload, so the pixels are no longer needed here.
    textures.zero.pixels.clear();
}
