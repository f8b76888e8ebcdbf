/*
 * Implements the recording canvas, which stores drawing calls in order instead of drawing them,
 * plus a helper that sets a packed colour on whichever canvas it is given. The colour set last is
 * copied into each call as it is recorded, so later colour changes leave earlier calls alone. The
 * lookups then search the stored list by text prefix or texture.
 */
#include "ui/hud_canvas.h"

#include <cstring>

void hud_canvas_color_packed(HudCanvas& canvas, unsigned packed, float alpha) {
    // 0xFF8000 gives red 0, green 128/255 and blue 1. The top byte is ignored; opacity comes from
    // alpha.
    canvas.color((float)(packed & 0xFF) / 255.0f, (float)((packed >> 8) & 0xFF) / 255.0f,
                 (float)((packed >> 16) & 0xFF) / 255.0f, alpha);
}

void HudRecorder::color(float r, float g, float b, float a) {
    current[0] = r, current[1] = g, current[2] = b, current[3] = a;
}

namespace {

HudRecorder::Call make(HudRecorder::Kind kind, const float current[4]) {
    HudRecorder::Call c;
    c.kind = kind;
    // The size is taken from the member, because the array parameter is really a pointer and its
    // sizeof would be too small.
    memcpy(c.color, current, sizeof(c.color));
    return c;
}

} // namespace

void HudRecorder::rect(float x, float y, float w, float h) {
    Call c = make(RECT, current);
    c.x = x, c.y = y, c.w = w, c.h = h;
    calls.push_back(c);
}

void HudRecorder::image(const Texture* texture, float x, float y, float w, float h, float u, float v, float du,
                        float dv) {
    Call c = make(IMAGE, current);
    c.texture = texture;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.u = u, c.v = v, c.du = du, c.dv = dv;
    calls.push_back(c);
}

void HudRecorder::image_rotated(const Texture* texture, float x, float y, float w, float h, float angle) {
    Call c = make(IMAGE_ROTATED, current);
    c.texture = texture;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.angle = angle;
    calls.push_back(c);
}

void HudRecorder::text(int face, const char* text, float x, float y, float size) {
    Call c = make(TEXT, current);
    c.face = face;
    c.text = text ? text : "";
    // Keeps the requested size; the small face's enlargement enters in text_width alone.
    c.x = x, c.y = y, c.size = size;
    calls.push_back(c);
}

float HudRecorder::text_width(int face, const char* text, float size) {
    float s = face == HUD_FACE_SMALL ? size * 1.5f : size;
    // Five characters at size 16 measure 40 + 2 = 42, or 60 + 3 = 63 in the small face. An empty
    // string still has the size / 8 part, while null gives 0.
    return text ? (float)strlen(text) * 0.5f * s + s / 8 : 0;
}

// The result points into calls, so recording more or clearing can leave it dangling. An empty
// prefix matches the first text call.
const HudRecorder::Call* HudRecorder::find_text(const std::string& prefix) const {
    for(const Call& c : calls)
        if(c.kind == TEXT && c.text.compare(0, prefix.size(), prefix) == 0)
            return &c;
    return nullptr;
}

std::vector<const HudRecorder::Call*> HudRecorder::texts(const std::string& prefix) const {
    std::vector<const Call*> out;
    for(const Call& c : calls)
        if(c.kind == TEXT && c.text.compare(0, prefix.size(), prefix) == 0)
            out.push_back(&c);
    return out;
}

std::vector<const HudRecorder::Call*> HudRecorder::images(const Texture* texture) const {
    std::vector<const Call*> out;
    // Compares the pointer, so passing null finds the images recorded without a texture.
    for(const Call& c : calls)
        if((c.kind == IMAGE || c.kind == IMAGE_ROTATED) && c.texture == texture)
            out.push_back(&c);
    return out;
}
