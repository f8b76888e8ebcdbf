/*
 * Draws text from glyph atlases that are baked on demand and kept as GL alpha textures. Measuring
 * and drawing both go through font_find, which returns the cached atlas for the current face and
 * size or bakes and uploads a new one, so even a width query may need the GL context. Drawing
 * fills two shared vertex arrays and sends them off in batches. font_init has to load the faces
 * before an atlas can be baked.
 */
#include "render/font.h"

#include "core/file.h"
#include "core/folders.h"
#include "core/hashmap.h"
#include "core/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <memory>

int font_type = FONT_NORMAL;

namespace {

// The size is the baked one, compared as an exact float: the small face asked for at 16 is stored
// under 24.
struct FontKey {
    int face;
    float size;
};

FileBuffer font_files[2];
bool font_loaded = false;
std::unique_ptr<HashMap<FontKey, Font>> font_cache;

// One batch of glyphs: 6 vertices of 2 int16 each, 8 KiB per array.
constexpr int BATCH_GLYPHS = 8192 / (6 * 2 * 2);
// 8192 / 24 gives 341 glyphs, each taking 12 shorts: six vertices of two coordinates.
short batch_vertices[BATCH_GLYPHS * 12];
short batch_coords[BATCH_GLYPHS * 12];

short to_short(float v) {
    // Clamped first because converting an out-of-range float to short is undefined.
    return (short)std::clamp(v, -32768.0f, 32767.0f);
}

} // namespace

void font_init() {
    font_files[FONT_NORMAL] = file_load(folders_art("fonts/Fixedsys.ttf").c_str());
    font_files[FONT_SMALL] = file_load(folders_art("fonts/Terminal.ttf").c_str());
    font_loaded = true;
    if(!font_cache)
        font_cache = std::make_unique<HashMap<FontKey, Font>>();
}

Font* font_find(float size) {
    if(font_type == FONT_SMALL)
        size *= 1.5f;
    if(!font_cache)
        font_cache = std::make_unique<HashMap<FontKey, Font>>();
    FontKey key{font_type, size};
    // The font belongs to the cache, and font_cache_clear ends its life, so the pointer should not
    // be kept across a clear.
    if(Font* f = font_cache->get(key))
        return f;
    // Also guards the font_files index below against an unknown face.
    if(!font_loaded || (font_type != FONT_NORMAL && font_type != FONT_SMALL))
        return nullptr;

    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    Font font;
    std::vector<uint8_t> atlas;
    const FileBuffer& file = font_files[font_type];
    if(!font_bake(file.data(), file.size(), size, (int)max_side, &font, &atlas)) {
        log_warn("font %i could not be baked at size %f", font_type, size);
        return nullptr;
    }
    log_debug("font texsize: %i:%ipx [size %f] type: %i", font.width, font.height, size, font_type);

    glGenTextures(1, &font.gl_name);
    glBindTexture(GL_TEXTURE_2D, font.gl_name);
    // Atlas rows are single bytes without padding, so the upload uses an alignment of 1; GL's
    // default of 4 is put back afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, font.width, font.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The default filter expects mipmaps; with just level 0 uploaded the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    font_cache->put(key, font);
    // Looked up again because the local font ends here, and the caller needs the cache's entry.
    return font_cache->get(key);
}

float font_text_width(const char* text, float size) {
    Font* font = font_find(size);
    return font ? font_measure(font, text, size) : 0;
}

static void draw_batch(int glyphs) {
    if(glyphs == 0)
        return;
    glDrawArrays(GL_TRIANGLES, 0, glyphs * 6);
}

void font_draw_text(const char* text, float x, float y, float size) {
    if(!text)
        return;
    Font* font = font_find(size);
    if(!font)
        return;

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Texture coordinates are sent as shorts scaled by 8192, and this matrix scales them back: 0.5
    // travels as 4096.
    glScalef(1.0f / 8192.0f, 1.0f / 8192.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->gl_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, batch_vertices);
    glTexCoordPointer(2, GL_SHORT, 0, batch_coords);

    // Strings longer than one batch are drawn in several calls from the same arrays.
    int n = 0;
    // The layout gets the caller's size, not the enlarged one, so line spacing for the small face
    // follows the requested size.
    font_layout(font, text, x, size, [&](const FontQuad& q) {
        // A full batch is drawn before the next glyph is written. glDrawArrays has finished with
        // client arrays when it returns, so they can be refilled from the start.
        if(n == BATCH_GLYPHS) {
            draw_batch(n);
            n = 0;
        }
        // The layout counts down from the top of the text while the window's y goes up: with y =
        // 100, a quad from 4 to 16 spans 96 down to 84.
        float l = q.left, r = q.right, bottom = y - q.bottom, top = y - q.top;
        short* v = &batch_vertices[n * 12];
        const short pos[12] = {to_short(l), to_short(bottom), to_short(r), to_short(bottom), to_short(r), to_short(top),
                               to_short(l), to_short(bottom), to_short(r), to_short(top),    to_short(l), to_short(top)};
        std::copy(pos, pos + 12, v);
        short s0 = to_short(q.s0 * 8192), s1 = to_short(q.s1 * 8192);
        short t0 = to_short(q.t0 * 8192), t1 = to_short(q.t1 * 8192);
        short* c = &batch_coords[n * 12];
        // Same corner order as the positions, two triangles per glyph; t1 goes with the bottom
        // edge because atlas rows run downwards.
        const short tex[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
        std::copy(tex, tex + 12, c);
        n++;
    });
    // Sends the last, partly filled batch; empty text draws nothing.
    draw_batch(n);

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // State is reset to fixed values rather than restored, so a caller that had blending or
    // texturing on must enable it again.
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void font_cache_clear() {
    if(!font_cache)
        return;
    // Textures go first, since clearing the map would lose their names. The loaded font files
    // stay, so later calls can bake again.
    font_cache->for_each([](const FontKey&, Font& font) {
        if(font.gl_name)
            glDeleteTextures(1, &font.gl_name);
    });
    font_cache->clear();
}
