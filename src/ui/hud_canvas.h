#pragma once
// What the in-game HUD draws with: coloured rectangles, images, turned images and text, in window
// pixels with the origin at the lower-left corner and y up. A rectangle is its top-left corner
// (x, y) and its size, covering x .. x + w and y - h .. y; text is anchored at the top-left corner
// of its line box. The GL canvas draws; the recording canvas keeps the calls so that the HUD's
// layout can be checked without a display.
#include <string>
#include <vector>

struct Texture;

enum HudFace { HUD_FACE_NORMAL = 0, HUD_FACE_SMALL = 1 };

struct HudCanvas {
    virtual ~HudCanvas() = default;
    // The colour of what follows (0 .. 1 per channel); images are tinted with it.
    virtual void color(float r, float g, float b, float a = 1) = 0;
    virtual void rect(float x, float y, float w, float h) = 0;
    // The region (u, v) .. (u + du, v + dv) of the texture (v = 0 at the image's top).
    virtual void image(const Texture* texture, float x, float y, float w, float h, float u = 0, float v = 0,
                       float du = 1, float dv = 1) = 0;
    // A w x h image centred on (x, y), turned counter-clockwise by `angle` radians; a null texture
    // draws a plain square.
    virtual void image_rotated(const Texture* texture, float x, float y, float w, float h, float angle) = 0;
    // `size` is the requested font size; the small face renders 1.5 times larger.
    virtual void text(int face, const char* text, float x, float y, float size) = 0;
    virtual float text_width(int face, const char* text, float size) = 0;
    // Draws whatever the canvas still holds back; the end of every pass calls it.
    virtual void finish() {}
    // Whether text gets a drop shadow (on by default; text on a backdrop of its own needs none).
    virtual void text_shadow(bool on) { (void)on; }
};

// The canvas that draws with OpenGL into the 2D pass (text gets a soft drop shadow).
HudCanvas& hud_gl_canvas();

// Packed colours (red in the lowest byte) as the canvas colour.
void hud_canvas_color_packed(HudCanvas& canvas, unsigned packed, float alpha = 1);

// Keeps every call. Text is measured as a fixed-width face would be: 0.5 x size per character
// (x 1.5 for the small face) plus size / 8, like the fonts' own measure.
struct HudRecorder final : HudCanvas {
    enum Kind { RECT, IMAGE, IMAGE_ROTATED, TEXT };
    struct Call {
        Kind kind = RECT;
        float x = 0, y = 0, w = 0, h = 0;
        float u = 0, v = 0, du = 1, dv = 1;
        float angle = 0;
        float color[4] = {1, 1, 1, 1};
        const Texture* texture = nullptr;
        int face = 0;
        float size = 0;
        std::string text;
    };
    std::vector<Call> calls;
    float current[4] = {1, 1, 1, 1};

    void color(float r, float g, float b, float a = 1) override;
    void rect(float x, float y, float w, float h) override;
    void image(const Texture* texture, float x, float y, float w, float h, float u = 0, float v = 0, float du = 1,
               float dv = 1) override;
    void image_rotated(const Texture* texture, float x, float y, float w, float h, float angle) override;
    void text(int face, const char* text, float x, float y, float size) override;
    float text_width(int face, const char* text, float size) override;

    // The first text call whose text starts with `prefix`, or null.
    const Call* find_text(const std::string& prefix) const;
    // Every text call whose text starts with `prefix`.
    std::vector<const Call*> texts(const std::string& prefix) const;
    // Image calls of one texture.
    std::vector<const Call*> images(const Texture* texture) const;
    void clear() { calls.clear(); }
};
