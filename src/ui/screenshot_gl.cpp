// Screenshots: the finished frame read back from the back buffer before it is swapped away.
#include "core/file.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/window.h"
#include "net/game_state.h"
#include "net/session.h"
#include "ui/keys.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <libdeflate.h>
#include <lodepng.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

bool requested = false;

// The PNG codec's zlib hook, on libdeflate's fastest level; the output is malloc'd, as the codec
// frees it.
unsigned zlib_compress(unsigned char** out, size_t* outsize, const unsigned char* in, size_t insize,
                       const LodePNGCompressSettings*) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    if(!c)
        return 83; // the codec's "memory allocation failed"
    size_t bound = libdeflate_zlib_compress_bound(c, insize);
    unsigned char* buffer = (unsigned char*)malloc(bound);
    size_t n = buffer ? libdeflate_zlib_compress(c, in, insize, buffer, bound) : 0;
    libdeflate_free_compressor(c);
    if(n == 0) {
        free(buffer);
        return 83;
    }
    *out = buffer;
    *outsize = n;
    return 0;
}

} // namespace

void screenshot_request() {
    requested = true;
}

void screenshot_take_pending() {
    if(!requested)
        return;
    requested = false;
    screenshot_save();
}

bool screenshot_write(const char* path, const unsigned char* rgba, int width, int height, std::string* error) {
    if(!rgba || width <= 0 || height <= 0) {
        if(error)
            *error = "the window has no pixels";
        return false;
    }
    std::vector<unsigned char> image;
    try {
        image.resize((size_t)width * height * 4);
    } catch(const std::bad_alloc&) {
        if(error)
            *error = "out of memory";
        return false;
    }
    size_t stride = (size_t)width * 4;
    for(int r = 0; r < height; r++) {
        const unsigned char* src = rgba + (size_t)(height - 1 - r) * stride;
        unsigned char* dst = &image[(size_t)r * stride];
        memcpy(dst, src, stride);
        // What the framebuffer keeps in alpha is no part of the picture.
        for(size_t i = 3; i < stride; i += 4)
            dst[i] = 255;
    }
    // 8-bit RGBA as it stands (no conversion to a smaller colour type). The frame waits for the
    // encoder: unfiltered rows and libdeflate's fastest level take a fifth of the time of the
    // codec's defaults, for menu pictures a tenth larger.
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    state.encoder.filter_strategy = LFS_ZERO;
    state.encoder.zlibsettings.custom_zlib = zlib_compress;
    unsigned char* png = nullptr;
    size_t png_size = 0;
    unsigned code = lodepng_encode(&png, &png_size, image.data(), (unsigned)width, (unsigned)height, &state);
    lodepng_state_cleanup(&state);
    if(code != 0) {
        free(png);
        if(error)
            *error = lodepng_error_text(code);
        return false;
    }
    bool ok = file_write_atomic(path, png, png_size);
    int saved = errno;
    free(png);
    if(!ok && error)
        *error = strerror(saved);
    return ok;
}

bool screenshot_save(std::string* path) {
    std::string name = capture_path(folders.screenshots.c_str(), "png", (long long)time(nullptr));
    if(path)
        *path = name;
    int w = 0, h = 0;
    if(window_handle)
        glfwGetFramebufferSize(window_handle, &w, &h);
    std::string error = "the window has no pixels";
    bool ok = false;
    if(w > 0 && h > 0) {
        std::vector<unsigned char> pixels;
        try {
            pixels.resize((size_t)w * h * 4);
        } catch(const std::bad_alloc&) {
            error = "out of memory";
        }
        if(!pixels.empty()) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            ok = screenshot_write(name.c_str(), pixels.data(), w, h, &error);
        }
    }
    char line[200];
    if(ok)
        snprintf(line, sizeof(line), "Saved screenshot as %s", name.c_str());
    else
        snprintf(line, sizeof(line), "Could not save screenshot as %s: %s", name.c_str(), error.c_str());
    chat_add(network_session.chat_log, GAME_COLOR_RED, line);
    return ok;
}
