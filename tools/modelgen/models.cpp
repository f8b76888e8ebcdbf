#include "models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

// ---- palette (0xRRGGBB); pure black is the team colour ----------------------------------------

constexpr uint32_t TEAM = 0x000000;

constexpr uint32_t SKIN = 0xE0AC80, SKIN_SHADE = 0xC48E66, SKIN_DARK = 0xA0704E;
constexpr uint32_t HAIR = 0x4A3424;
constexpr uint32_t EYE = 0x1C1820, MOUTH = 0x8E5A4C;
constexpr uint32_t CLOTH = 0x60623F, CLOTH_DARK = 0x4E5034, CLOTH_LIGHT = 0x74764F;
constexpr uint32_t WEBBING = 0x96845C, WEBBING_DARK = 0x7C6C4A;
constexpr uint32_t BELT = 0x5C4228;
constexpr uint32_t BOOT = 0x3E2E22, BOOT_LIGHT = 0x4E3C2C, SOLE = 0x28201A;
constexpr uint32_t STEEL_DARK = 0x3A3C40, STEEL = 0x54585E, STEEL_LIGHT = 0x7E848C, STEEL_BRIGHT = 0xA8ACB2;
constexpr uint32_t BLUED = 0x32364A;
constexpr uint32_t POLYMER = 0x2E2C2A;
constexpr uint32_t WOOD = 0x7C4E2C, WOOD_DARK = 0x623C22, WOOD_LIGHT = 0x96623A;
constexpr uint32_t RUBBER = 0x322C28;
constexpr uint32_t GLASS = 0x5A8CAA;
constexpr uint32_t BRASS = 0xD4AA52, BRASS_DARK = 0xAA8038, BRASS_LIGHT = 0xE8C878, COPPER = 0xB87850;
constexpr uint32_t SHELL_RED = 0xB02C24, SHELL_DARK = 0x86201A;
constexpr uint32_t OLIVE = 0x52603A, OLIVE_DARK = 0x3C4826;
constexpr uint32_t CANVAS_TRIM = 0xA89468;
constexpr uint32_t INTERIOR = 0x28241E;
constexpr uint32_t WHITE = 0xE6E6DC;

uint32_t mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int s) {
        float x = ((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t;
        return (uint32_t)std::clamp((int)std::lround(x), 0, 255) << s;
    };
    uint32_t out = ch(16) | ch(8) | ch(0);
    return out ? out : 0x010101;
}

// A stable per-cell hash for a little texture in cloth and wood.
uint32_t hash3(int x, int y, int h) {
    uint32_t v = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)h * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return v;
}

struct Vec {
    float x, y, h;
};

float segment_distance(Vec p, Vec a, Vec b, float* t_out) {
    float dx = b.x - a.x, dy = b.y - a.y, dh = b.h - a.h;
    float len2 = dx * dx + dy * dy + dh * dh;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.h - a.h) * dh) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y, eh = a.h + dh * t - p.h;
    if(t_out)
        *t_out = t;
    return std::sqrt(ex * ex + ey * ey + eh * eh);
}

// A model being drawn: voxel indices x (toward the model's left), y (toward its front), h (up).
struct Art {
    Kv6Grid grid;
    float xpiv, ypiv, zpiv; // zpiv measured up from the bottom

    Art(int xs, int ys, int zs, float xp, float yp, float zp)
        : grid(kv6_grid_create(xs, ys, zs)), xpiv(xp), ypiv(yp), zpiv(zp) {}

    void set(int x, int y, int h, uint32_t c) { grid.set(x, y, h, c); }
    void erase(int x, int y, int h) { grid.clear(x, y, h); }
    bool solid(int x, int y, int h) const { return grid.at(x, y, h) != 0; }
    // Recolours a cell only if it is solid.
    void paint(int x, int y, int h, uint32_t c) {
        if(solid(x, y, h))
            set(x, y, h, c);
    }
    void box(int x0, int y0, int h0, int x1, int y1, int h1, uint32_t c) {
        for(int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
            for(int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
                for(int h = std::min(h0, h1); h <= std::max(h0, h1); h++)
                    set(x, y, h, c);
    }
    void paint_box(int x0, int y0, int h0, int x1, int y1, int h1, uint32_t c) {
        for(int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
            for(int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
                for(int h = std::min(h0, h1); h <= std::max(h0, h1); h++)
                    paint(x, y, h, c);
    }
    void erase_box(int x0, int y0, int h0, int x1, int y1, int h1) {
        for(int x = std::min(x0, x1); x <= std::max(x0, x1); x++)
            for(int y = std::min(y0, y1); y <= std::max(y0, y1); y++)
                for(int h = std::min(h0, h1); h <= std::max(h0, h1); h++)
                    erase(x, y, h);
    }
    // Every cell whose centre, in pivot-relative units, passes the test.
    void each(const std::function<void(int, int, int, Vec)>& f) {
        for(int x = 0; x < grid.xsiz; x++)
            for(int y = 0; y < grid.ysiz; y++)
                for(int h = 0; h < grid.zsiz; h++)
                    f(x, y, h, Vec{x + 0.5f - xpiv, y + 0.5f - ypiv, h + 0.5f - zpiv});
    }
    // A rounded limb between two pivot-relative points; colour by the position t along it.
    void capsule(Vec a, Vec b, float r, const std::function<uint32_t(float)>& color) {
        each([&](int x, int y, int h, Vec p) {
            float t;
            if(segment_distance(p, a, b, &t) <= r)
                set(x, y, h, color(t));
        });
    }
    void sphere(Vec c, float r, uint32_t color) {
        each([&](int x, int y, int h, Vec p) {
            float dx = p.x - c.x, dy = p.y - c.y, dh = p.h - c.h;
            if(dx * dx + dy * dy + dh * dh <= r * r)
                set(x, y, h, color);
        });
    }
    Kv6Model model(float scale) const { return kv6_from_grid(grid, xpiv, ypiv, zpiv, scale); }
};

uint32_t cloth_tone(int x, int y, int h) {
    uint32_t v = hash3(x, y, h) % 7;
    return v == 0 ? CLOTH_DARK : v == 1 ? CLOTH_LIGHT : CLOTH;
}

uint32_t wood_tone(int y, int h) {
    // Grain runs along the length: bands by height, broken every few cells.
    uint32_t v = hash3(0, y / 3, h) % 5;
    return v == 0 ? WOOD_DARK : v == 1 ? WOOD_LIGHT : WOOD;
}

// ---- the soldier -------------------------------------------------------------------------------
// Pivots match the poses of the player renderer: the head sits on the body origin, the torso
// hangs below it, legs hang from the torso's lower corners and the arms from 0.2 below the origin.

Kv6Model make_head() {
    Art a(6, 6, 6, 2.5f, 2.5f, 0.5f);
    a.box(1, 1, 0, 4, 5, 0, SKIN_SHADE); // jaw and neck
    a.box(0, 0, 1, 5, 5, 3, SKIN);
    for(int h = 1; h <= 3; h++) {
        // Rounded corners.
        a.erase(0, 0, h), a.erase(5, 0, h), a.erase(0, 5, h), a.erase(5, 5, h);
        // Hair at the back and the sides behind the ears.
        a.box(0, 0, h, 5, 0, h, h == 1 ? SKIN_SHADE : HAIR);
        if(h >= 2)
            a.paint_box(0, 1, h, 0, 1, h, HAIR), a.paint_box(5, 1, h, 5, 1, h, HAIR);
    }
    a.paint(0, 2, 2, SKIN_DARK), a.paint(5, 2, 2, SKIN_DARK); // ears
    a.paint(0, 3, 2, SKIN_SHADE), a.paint(5, 3, 2, SKIN_SHADE);
    // Face on the front (y = 5).
    a.paint(1, 5, 2, EYE), a.paint(4, 5, 2, EYE);
    a.paint(2, 5, 2, SKIN_SHADE), a.paint(3, 5, 2, SKIN_SHADE); // nose bridge
    a.paint(1, 5, 3, SKIN_SHADE), a.paint(4, 5, 3, SKIN_SHADE); // brows
    a.paint(2, 5, 1, MOUTH), a.paint(3, 5, 1, MOUTH);
    // Helmet in the team colour, its rim overhanging the brow.
    a.box(0, 0, 4, 5, 5, 4, TEAM);
    a.box(1, 0, 5, 4, 5, 5, TEAM);
    a.box(0, 1, 5, 5, 4, 5, TEAM);
    a.set(0, 0, 4, WEBBING_DARK), a.set(5, 0, 4, WEBBING_DARK); // chin strap anchors
    return a.model(0.1f);
}

// One layer of shirt with webbing, used by both torsos. `front` is the front row of the layer.
void torso_layer(Art& a, int h, int y0, int y1, bool belt, bool top) {
    a.box(0, y0, h, 7, y1, h, belt ? BELT : TEAM);
    if(belt) {
        a.set(3, y1, h, BRASS), a.set(4, y1, h, BRASS_DARK);
        a.set(0, y1, h, WEBBING_DARK), a.set(7, y1, h, WEBBING_DARK); // pouches on the belt
        return;
    }
    // Suspenders down the front and the back.
    a.set(1, y1, h, WEBBING), a.set(6, y1, h, WEBBING);
    a.set(1, y0, h, WEBBING), a.set(6, y0, h, WEBBING);
    if(top) {
        a.box(1, y0, h, 1, y1, h, WEBBING);
        a.box(6, y0, h, 6, y1, h, WEBBING);
        a.erase(0, y0, h), a.erase(7, y0, h), a.erase(0, y1, h), a.erase(7, y1, h);
        a.set(3, y0 + 1, h, SKIN_SHADE), a.set(4, y0 + 1, h, SKIN_SHADE); // neck
    }
}

Kv6Model make_torso() {
    Art a(8, 4, 9, 3.5f, 1.5f, 9.5f);
    for(int h = 0; h < 9; h++)
        torso_layer(a, h, 0, 3, h == 0, h == 8);
    // Ammunition pouches on the chest.
    a.box(0, 3, 1, 1, 3, 2, WEBBING_DARK);
    a.box(6, 3, 1, 7, 3, 2, WEBBING_DARK);
    a.set(0, 3, 2, WEBBING), a.set(7, 3, 2, WEBBING);
    // A grenade on the left strap.
    a.set(6, 3, 5, OLIVE), a.set(6, 3, 4, OLIVE_DARK);
    return a.model(0.1f);
}

Kv6Model make_torso_crouched() {
    // Bent forward: the shoulders come to the front, the hips stay back.
    Art a(8, 8, 7, 3.5f, 6.5f, 6.5f);
    for(int h = 0; h < 7; h++) {
        int y0 = (int)std::lround(h * 4.0 / 6.0);
        torso_layer(a, h, y0, y0 + 3, h == 0, h == 6);
        if(h == 0) // the belt sits at the back of the seat
            a.box(0, y0, 1, 7, y0 + 1, 1, TEAM);
    }
    a.box(0, 4, 2, 1, 5, 3, WEBBING_DARK);
    a.box(6, 4, 2, 7, 5, 3, WEBBING_DARK);
    for(int h = 2; h <= 3; h++)
        a.set(0, 3, h, WEBBING_DARK), a.set(7, 3, h, WEBBING_DARK);
    return a.model(0.1f);
}

void boot(Art& a, int y_heel, int y_toe, int h) {
    a.box(0, y_heel, h, 2, y_toe, h, SOLE);
    a.box(0, y_heel, h + 1, 2, y_toe, h + 1, BOOT);
    a.box(0, y_heel, h + 2, 2, y_toe - 1, h + 2, BOOT);
    a.set(1, y_toe, h + 1, BOOT_LIGHT);
    a.set(1, y_toe - 1, h + 2, BOOT_LIGHT); // laces
}

Kv6Model make_leg() {
    Art a(3, 5, 12, 1.0f, 1.5f, 12.0f);
    boot(a, 0, 4, 0);
    a.box(0, 0, 3, 2, 2, 3, BOOT_LIGHT); // boot top
    for(int h = 4; h < 12; h++)
        for(int x = 0; x < 3; x++)
            for(int y = 0; y < 3; y++)
                a.set(x, y, h, cloth_tone(x, y, h));
    a.box(0, 0, 4, 2, 2, 4, CLOTH_DARK); // tucked into the boot
    a.box(0, 2, 6, 2, 2, 7, CLOTH_DARK); // knee
    a.box(0, 1, 8, 0, 2, 9, CLOTH_LIGHT); // cargo pockets, both sides
    a.box(2, 1, 8, 2, 2, 9, CLOTH_LIGHT);
    return a.model(0.1f);
}

Kv6Model make_leg_crouched() {
    Art a(3, 7, 8, 1.0f, 1.5f, 7.0f);
    for(int x = 0; x < 3; x++) {
        for(int y = 0; y < 7; y++)
            for(int h = 5; h < 8; h++)
                a.set(x, y, h, cloth_tone(x, y, h)); // thigh, forward from the hip
        for(int y = 3; y < 6; y++)
            for(int h = 3; h < 5; h++)
                a.set(x, y, h, cloth_tone(x, y, h)); // shin
    }
    a.box(0, 6, 5, 2, 6, 7, CLOTH_DARK); // knee
    a.box(0, 3, 3, 2, 5, 3, CLOTH_DARK);
    a.box(0, 1, 6, 0, 3, 6, CLOTH_LIGHT); // pockets
    a.box(2, 1, 6, 2, 3, 6, CLOTH_LIGHT);
    boot(a, 3, 6, 0);
    return a.model(0.1f);
}

Kv6Model make_arms() {
    // Coordinates relative to the arm pivot, 0.2 below the shoulders' top; the gun's grip is at
    // (-3.4, 10, 0) and its fore-end about four units further forward.
    Art a(14, 18, 9, 7.0f, 2.0f, 7.0f);
    auto sleeve = [](float t) { return TEAM; };
    auto forearm = [](float t) { return t > 0.78f ? WEBBING : TEAM; };
    Vec right_shoulder{-4.5f, 0.3f, -0.6f}, right_elbow{-5.0f, 3.2f, -4.6f}, right_hand{-3.5f, 9.2f, -1.6f};
    Vec left_shoulder{5.4f, 0.3f, -0.6f}, left_elbow{4.2f, 6.2f, -4.2f}, left_hand{-2.6f, 14.2f, -1.2f};
    a.capsule(right_shoulder, right_elbow, 1.15f, sleeve);
    a.capsule(right_elbow, right_hand, 1.05f, forearm);
    a.capsule(left_shoulder, left_elbow, 1.15f, sleeve);
    a.capsule(left_elbow, left_hand, 1.05f, forearm);
    a.sphere(right_hand, 1.25f, SKIN);
    a.sphere(left_hand, 1.25f, SKIN);
    // Knuckles and thumbs a shade darker so the hands read at a distance.
    a.each([&](int x, int y, int h, Vec p) {
        for(Vec hand : {right_hand, left_hand})
            if(a.solid(x, y, h) && std::abs(p.x - hand.x) < 1.3f && std::abs(p.y - hand.y) < 1.3f &&
               std::abs(p.h - hand.h) < 1.3f && p.h > hand.h + 0.4f)
                a.set(x, y, h, SKIN_SHADE);
    });
    return a.model(0.1f);
}

Kv6Model make_dead() {
    // Lying on its back, head toward the front.
    Art a(10, 27, 6, 5.0f, 13.5f, 3.0f);
    for(int x : {1, 6}) { // legs
        for(int y = 3; y < 12; y++)
            for(int dx = 0; dx < 3; dx++)
                for(int h = 0; h < 3; h++)
                    a.set(x + dx, y, h, cloth_tone(x + dx, y, h));
        a.box(x, 0, 0, x + 2, 2, 2, BOOT);
        a.box(x, 0, 3, x + 2, 1, 4, BOOT); // feet up
        a.box(x, 0, 5, x + 2, 0, 5, SOLE);
        a.box(x, 1, 5, x + 2, 1, 5, SOLE);
    }
    a.box(1, 12, 0, 8, 20, 3, TEAM); // torso
    a.box(1, 12, 0, 8, 12, 3, BELT);
    a.set(4, 12, 3, BRASS), a.set(5, 12, 3, BRASS_DARK);
    a.box(2, 13, 3, 2, 20, 3, WEBBING), a.box(7, 13, 3, 7, 20, 3, WEBBING);
    a.box(1, 14, 3, 2, 15, 3, WEBBING_DARK), a.box(7, 14, 3, 8, 15, 3, WEBBING_DARK);
    for(int x : {0, 9}) { // arms at the sides
        a.box(x, 12, 0, x, 20, 2, TEAM);
        a.box(x, 11, 0, x, 12, 1, SKIN);
    }
    a.box(2, 21, 0, 7, 26, 4, SKIN); // head, face up
    a.box(2, 24, 0, 7, 26, 4, TEAM);  // helmet over the crown
    a.box(2, 21, 0, 7, 23, 1, TEAM);
    a.erase(2, 26, 4), a.erase(7, 26, 4), a.erase(2, 26, 0), a.erase(7, 26, 0);
    a.set(3, 23, 4, SKIN_DARK), a.set(6, 23, 4, SKIN_DARK); // closed eyes
    a.set(4, 21, 4, MOUTH), a.set(5, 21, 4, MOUTH);
    a.box(4, 22, 5, 5, 22, 5, SKIN_SHADE); // nose
    return a.model(0.1f);
}

// ---- objectives --------------------------------------------------------------------------------

Kv6Model make_intel() {
    // A briefcase in the owning team's colour; it rests on its pivot at the bottom.
    Art a(8, 3, 7, 4.5f, 1.5f, 0.0f);
    a.box(0, 0, 0, 7, 2, 5, TEAM);
    a.each([&](int x, int y, int h, Vec) {
        int edges = (x == 0 || x == 7) + (y == 0 || y == 2) + (h == 0 || h == 5);
        if(edges >= 2 && a.solid(x, y, h))
            a.set(x, y, h, edges == 3 ? BRASS : STEEL_BRIGHT);
    });
    for(int y : {0, 2}) {
        a.box(3, y, 2, 4, y, 3, WHITE); // emblem
        a.set(1, y, 4, BRASS), a.set(6, y, 4, BRASS); // latches
    }
    a.box(2, 1, 6, 5, 1, 6, STEEL_DARK); // handle
    return a.model(0.2f);
}

Kv6Model make_tent() {
    // A ridge tent in the team colour with a pennant; pivot at the middle of its floor.
    Art a(15, 15, 14, 7.5f, 7.5f, 0.0f);
    auto half_width = [](int h) { return 7.0f - h * (7.0f / 9.0f); };
    for(int h = 0; h <= 8; h++) {
        float w = half_width(h);
        for(int x = 0; x < 15; x++) {
            float d = std::abs(x - 7.0f);
            bool wall = d <= w + 0.01f && d >= w - 1.2f;
            for(int y = 1; y <= 13; y++) {
                bool end = (y == 1 || y == 13) && d <= w + 0.01f;
                if(wall || end)
                    a.set(x, y, h, h == 0 ? CANVAS_TRIM : TEAM);
            }
            // The door: a dark opening in the front wall, set back by one cell.
            if(d < w - 1.5f && h < 6) {
                a.erase(x, 13, h);
                a.set(x, 12, h, INTERIOR);
            }
        }
    }
    // Rolled-up flaps beside the door.
    for(int h = 0; h < 6; h++) {
        float w = half_width(h);
        for(int x = 0; x < 15; x++) {
            float d = std::abs(x - 7.0f);
            if(d >= w - 1.5f && d < w - 0.5f && a.solid(x, 13, h))
                a.set(x, 13, h, CANVAS_TRIM);
        }
    }
    a.box(7, 0, 9, 7, 14, 9, WOOD); // ridge pole
    a.box(7, 0, 0, 7, 0, 8, WOOD);  // upright poles
    a.box(7, 14, 0, 7, 14, 8, WOOD);
    a.box(7, 14, 10, 7, 14, 13, STEEL_LIGHT); // pennant pole
    a.box(7, 10, 11, 7, 13, 13, TEAM);
    a.box(7, 10, 12, 7, 12, 12, WHITE);
    a.erase(7, 10, 11), a.erase(7, 10, 13);
    return a.model(0.278f);
}

// ---- tools -------------------------------------------------------------------------------------
// Guns lie along y with the muzzle at the front; the pivot is where the right hand grips.

void stock(Art& a, int y0, int y1, int bottom0, int bottom1, int top, uint32_t pad) {
    for(int y = y0; y <= y1; y++) {
        float t = (float)(y - y0) / (float)std::max(1, y1 - y0);
        int bottom = (int)std::lround(bottom0 + (bottom1 - bottom0) * t);
        for(int h = bottom; h <= top; h++)
            for(int x = 0; x < 3; x++)
                a.set(x, y, h, y == y0 ? pad : wood_tone(y, h));
    }
}

Kv6Model make_rifle() {
    Art a(3, 34, 13, 1.5f, 12.5f, 5.0f);
    stock(a, 0, 9, 1, 3, 7, RUBBER);
    a.erase_box(0, 1, 7, 2, 3, 7); // the comb
    a.box(0, 10, 3, 2, 11, 6, WOOD_DARK); // wrist
    a.box(0, 12, 5, 2, 20, 8, STEEL_DARK); // receiver
    a.box(0, 14, 8, 2, 17, 8, STEEL);      // ejection port cover
    a.set(0, 15, 7, STEEL_LIGHT);          // bolt handle
    a.box(1, 12, 3, 1, 15, 3, STEEL);      // trigger guard
    a.set(1, 12, 4, STEEL), a.set(1, 15, 4, STEEL), a.set(1, 13, 4, STEEL_LIGHT);
    a.box(0, 16, 1, 2, 18, 4, STEEL); // magazine
    a.box(0, 16, 1, 2, 16, 1, STEEL_LIGHT);
    for(int y = 19; y <= 28; y++) // fore-end round the barrel
        for(int h = 5; h <= 7; h++)
            for(int x = 0; x < 3; x++)
                if(!(h == 7 && x == 1))
                    a.set(x, y, h, wood_tone(y, h));
    a.box(1, 19, 7, 1, 33, 7, STEEL_DARK); // barrel
    a.set(1, 33, 7, STEEL_LIGHT);
    a.box(1, 29, 6, 1, 29, 6, STEEL);     // barrel band
    a.set(1, 32, 8, STEEL);               // front sight
    a.box(1, 11, 10, 1, 21, 12, STEEL_DARK); // scope tube
    a.box(0, 12, 11, 2, 20, 11, STEEL_DARK);
    a.set(1, 11, 11, GLASS), a.set(1, 21, 11, GLASS);
    a.box(1, 10, 11, 1, 10, 11, POLYMER); // eye cup
    a.set(1, 13, 9, STEEL), a.set(1, 19, 9, STEEL); // mounts
    return a.model(0.05f);
}

Kv6Model make_smg() {
    Art a(3, 26, 11, 1.5f, 9.5f, 5.0f);
    // Folding wire stock.
    a.box(0, 0, 2, 2, 0, 7, RUBBER);
    a.box(1, 1, 7, 1, 7, 7, STEEL);
    a.box(1, 1, 3, 1, 7, 3, STEEL);
    a.box(1, 6, 3, 1, 6, 7, STEEL);
    a.box(0, 7, 5, 2, 19, 8, STEEL_DARK); // receiver
    a.box(0, 7, 8, 2, 7, 8, STEEL);
    a.box(1, 9, 9, 1, 17, 9, STEEL); // top rail
    a.set(1, 9, 10, STEEL_LIGHT), a.set(1, 17, 10, STEEL_LIGHT);
    a.set(2, 12, 7, STEEL_LIGHT); // cocking handle
    // Pistol grip, raked back.
    a.box(0, 8, 3, 2, 10, 4, POLYMER);
    a.box(0, 7, 1, 2, 9, 2, POLYMER);
    a.box(1, 10, 3, 1, 13, 3, STEEL); // trigger guard
    a.set(1, 13, 4, STEEL), a.set(1, 11, 4, STEEL_LIGHT);
    a.box(0, 14, 0, 2, 15, 4, STEEL); // long straight magazine
    a.box(0, 14, 0, 2, 15, 0, STEEL_LIGHT);
    // Perforated barrel shroud.
    a.box(0, 20, 6, 2, 23, 7, STEEL_DARK);
    for(int y = 20; y <= 23; y++)
        for(int h = 6; h <= 7; h++)
            if((y + h) % 2 == 0)
                a.set(0, y, h, POLYMER), a.set(2, y, h, POLYMER);
    a.box(1, 24, 7, 1, 25, 7, STEEL); // muzzle
    a.set(1, 25, 7, STEEL_LIGHT);
    return a.model(0.05f);
}

Kv6Model make_shotgun() {
    Art a(3, 34, 9, 1.5f, 12.5f, 4.0f);
    stock(a, 0, 10, 0, 2, 5, RUBBER);
    a.box(0, 9, 2, 2, 11, 5, WOOD_DARK); // wrist
    a.box(0, 11, 3, 2, 17, 6, BLUED);    // receiver
    a.box(0, 13, 5, 0, 15, 5, STEEL);    // ejection port
    a.box(1, 12, 1, 1, 15, 1, BLUED);    // trigger guard
    a.set(1, 12, 2, BLUED), a.set(1, 15, 2, BLUED), a.set(1, 13, 2, STEEL_LIGHT);
    a.box(1, 17, 6, 1, 33, 6, STEEL_DARK); // barrel
    a.box(1, 17, 5, 1, 33, 5, STEEL_DARK);
    a.set(1, 33, 6, STEEL_LIGHT), a.set(1, 33, 5, STEEL_LIGHT);
    a.box(1, 17, 4, 1, 30, 4, BLUED); // tube magazine
    a.set(1, 30, 4, STEEL_LIGHT);
    // Ribbed pump.
    for(int y = 19; y <= 26; y++)
        for(int h = 3; h <= 5; h++)
            for(int x = 0; x < 3; x++)
                if(!(x == 1 && h >= 4))
                    a.set(x, y, h, y % 2 ? WOOD_DARK : WOOD);
    a.set(1, 32, 7, BRASS); // bead sight
    return a.model(0.05f);
}

Kv6Model make_spade() {
    Art a(9, 32, 3, 4.5f, 4.5f, 1.5f);
    // D-grip.
    a.box(2, 0, 1, 6, 0, 2, WOOD_DARK);
    a.box(2, 1, 1, 2, 2, 1, WOOD_DARK);
    a.box(6, 1, 1, 6, 2, 1, WOOD_DARK);
    a.box(3, 3, 1, 5, 3, 1, WOOD_DARK);
    for(int y = 4; y <= 18; y++) // shaft
        a.set(4, y, 1, y % 4 == 0 ? WOOD_LIGHT : WOOD);
    a.box(3, 18, 1, 5, 20, 1, STEEL); // socket
    a.box(4, 19, 0, 4, 20, 0, STEEL);
    // Blade with raised sides and a pointed tip, brighter toward the worn edge.
    for(int y = 20; y <= 31; y++) {
        int inset = y <= 28 ? 0 : (y - 28) * 3 / 2;
        for(int x = inset; x <= 8 - inset; x++)
            a.set(x, y, 0, y >= 30 ? STEEL_BRIGHT : (y <= 22 ? STEEL : STEEL_LIGHT));
        if(inset == 0)
            a.set(0, y, 1, STEEL), a.set(8, y, 1, STEEL);
    }
    a.box(0, 20, 1, 8, 20, 1, STEEL_DARK); // tread
    return a.model(0.05f);
}

Kv6Model make_block() {
    // Drawn tinted with the player's block colour; only the shape and the face shading show.
    Art a(10, 10, 10, 5.0f, 5.0f, 5.0f);
    a.each([&](int x, int y, int h, Vec) {
        int edges = (x == 0 || x == 9) + (y == 0 || y == 9) + (h == 0 || h == 9);
        if(edges < 2)
            a.set(x, y, h, WHITE);
    });
    return a.model(0.05f);
}

Kv6Model make_grenade() {
    Art a(7, 7, 11, 3.5f, 3.5f, 4.0f);
    // Segmented body.
    a.each([&](int x, int y, int h, Vec p) {
        float dh = (p.h + 0.2f) / 4.2f;
        float r2 = (p.x * p.x + p.y * p.y) / (3.6f * 3.6f) + dh * dh;
        if(h <= 7 && r2 <= 1.0f) {
            bool groove = h % 3 == 1 || (x + y) % 3 == 0;
            a.set(x, y, h, groove ? OLIVE_DARK : OLIVE);
        }
    });
    a.box(2, 2, 8, 4, 4, 8, STEEL);   // fuse body
    a.box(3, 3, 9, 3, 3, 9, STEEL_LIGHT);
    a.box(5, 3, 4, 5, 3, 8, STEEL_LIGHT); // spoon down the side
    a.set(6, 3, 5, STEEL_LIGHT), a.set(6, 3, 6, STEEL_LIGHT), a.set(4, 3, 9, STEEL_LIGHT);
    // Pull ring.
    a.set(1, 3, 9, BRASS), a.set(0, 3, 9, BRASS), a.set(0, 3, 10, BRASS_DARK), a.set(1, 3, 10, BRASS_DARK);
    a.set(2, 3, 9, BRASS);
    return a.model(0.05f);
}

// ---- projectiles -------------------------------------------------------------------------------

Kv6Model make_tracer(int width, int length) {
    Art a(width, length, width, width * 0.5f, length * 0.5f, width * 0.5f);
    for(int y = 0; y < length; y++) {
        float t = (float)y / (float)std::max(1, length - 1); // 0 tail, 1 head
        uint32_t c = t > 0.8f ? 0xFFFAD2 : t > 0.45f ? 0xFFDC5A : t > 0.2f ? 0xFFB43C : 0xF0822A;
        a.box(0, y, 0, width - 1, y, width - 1, c);
    }
    return a.model(0.05f);
}

// A round cross-section: the corner cells of the square are left out.
bool round_section(int x, int h, int size) {
    if(size < 4)
        return true;
    bool cx = x == 0 || x == size - 1, ch = h == 0 || h == size - 1;
    return !(cx && ch);
}

Kv6Model make_rifle_casing() {
    Art a(4, 14, 4, 2.0f, 7.0f, 2.0f);
    for(int y = 0; y < 14; y++)
        for(int x = 0; x < 4; x++)
            for(int h = 0; h < 4; h++) {
                bool inner = x >= 1 && x <= 2 && h >= 1 && h <= 2;
                if(y >= 11 && !inner)
                    continue; // neck
                if(!round_section(x, h, 4) && y != 0)
                    continue;
                uint32_t c = y == 0 ? BRASS_DARK : y == 10 ? BRASS_LIGHT : BRASS;
                a.set(x, y, h, c);
            }
    a.box(1, 0, 1, 2, 0, 2, COPPER); // primer
    a.box(1, 13, 1, 2, 13, 2, BRASS_DARK);
    return a.model(0.0125f);
}

Kv6Model make_smg_casing() {
    Art a(4, 8, 4, 2.0f, 4.0f, 2.0f);
    for(int y = 0; y < 8; y++)
        for(int x = 0; x < 4; x++)
            for(int h = 0; h < 4; h++)
                if(round_section(x, h, 4))
                    a.set(x, y, h, y == 0 ? BRASS_DARK : (y == 6 ? BRASS_LIGHT : BRASS));
    a.box(1, 0, 1, 2, 0, 2, COPPER);
    a.box(1, 7, 1, 2, 7, 2, BRASS_DARK); // mouth
    return a.model(0.0125f);
}

Kv6Model make_shotgun_casing() {
    Art a(6, 16, 6, 3.0f, 8.0f, 3.0f);
    for(int y = 0; y < 16; y++)
        for(int x = 0; x < 6; x++)
            for(int h = 0; h < 6; h++) {
                float dx = x - 2.5f, dh = h - 2.5f;
                if(dx * dx + dh * dh > 7.05f)
                    continue;
                uint32_t c = y < 4 ? (y == 0 ? BRASS_DARK : BRASS) : (y == 15 ? SHELL_DARK : SHELL_RED);
                a.set(x, y, h, c);
            }
    a.box(2, 0, 2, 3, 0, 3, COPPER);
    a.box(2, 15, 2, 3, 15, 3, SHELL_DARK);
    a.box(1, 4, 1, 4, 4, 4, mix(BRASS, SHELL_RED, 0.5f));
    return a.model(0.0125f);
}

} // namespace

std::vector<GeneratedModel> modelgen_all() {
    std::vector<GeneratedModel> all;
    all.push_back({"playerdead.kv6", make_dead()});
    all.push_back({"playerhead.kv6", make_head()});
    all.push_back({"playertorso.kv6", make_torso()});
    all.push_back({"playertorsoc.kv6", make_torso_crouched()});
    all.push_back({"playerarms.kv6", make_arms()});
    all.push_back({"playerleg.kv6", make_leg()});
    all.push_back({"playerlegc.kv6", make_leg_crouched()});
    all.push_back({"intel.kv6", make_intel()});
    all.push_back({"cp.kv6", make_tent()});
    all.push_back({"semi.kv6", make_rifle()});
    all.push_back({"smg.kv6", make_smg()});
    all.push_back({"shotgun.kv6", make_shotgun()});
    all.push_back({"spade.kv6", make_spade()});
    all.push_back({"block.kv6", make_block()});
    all.push_back({"grenade.kv6", make_grenade()});
    all.push_back({"semitracer.kv6", make_tracer(2, 24)});
    all.push_back({"smgtracer.kv6", make_tracer(2, 16)});
    all.push_back({"shotguntracer.kv6", make_tracer(1, 8)});
    all.push_back({"semicasing.kv6", make_rifle_casing()});
    all.push_back({"smgcasing.kv6", make_smg_casing()});
    all.push_back({"shotguncasing.kv6", make_shotgun_casing()});
    return all;
}
