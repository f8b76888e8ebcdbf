#pragma once
// A growable buffer of coloured quads, four vertices each, in 16-bit integer or float coordinates.
// Chunks, falling block groups, models and overlays all build their geometry in one.
#include <cstddef>
#include <cstdint>
#include <vector>

enum { TESSELATOR_VERTEX_INT16 = 0, TESSELATOR_VERTEX_FLOAT = 1 };
constexpr unsigned TESSELATOR_INITIAL_CAPACITY = 128;

// Colours are 32-bit values whose bytes in memory are R, G, B, A.
constexpr uint32_t tesselator_rgba(int r, int g, int b, int a = 255) {
    return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | (uint32_t)a << 24;
}

// The arrays are sized for `capacity` quads; the first quad_count of them are in use.
struct Tesselator {
    // Per quad 12 coordinates (4 x (x, y, z)); only the array of vertex_type is used.
    std::vector<int16_t> vertices;
    std::vector<float> vertices_float;
    // Per quad 12 signed bytes, present only when has_normals.
    std::vector<int8_t> normals;
    // Per quad 4 colours.
    std::vector<uint32_t> colors;
    unsigned quad_count = 0;
    unsigned capacity = 0;
    bool has_normals = false;
    uint32_t color = 0xFFFFFFFF;
    int8_t normal[3] = {0, 0, 0};
    int vertex_type = TESSELATOR_VERTEX_INT16;
    bool operator==(const Tesselator&) const = default;
};

// 16-bit vertices, room for 128 quads.
void tesselator_create(Tesselator& t, bool has_normals);
// The same with float vertices.
void tesselator_create_float(Tesselator& t, bool has_normals);
// Drops the quads but keeps the storage.
void tesselator_clear(Tesselator& t);
void tesselator_free(Tesselator& t);
// Doubles every array when the buffer is full.
void tesselator_check_space(Tesselator& t);
// Grows the arrays (doubling) until they hold at least `quads` quads.
void tesselator_reserve(Tesselator& t, size_t quads);

void tesselator_set_color(Tesselator& t, uint32_t rgba);
void tesselator_set_normal(Tesselator& t, int8_t x, int8_t y, int8_t z);

// c holds 4 x (x, y, z). The plain forms give all four vertices the current colour.
void tesselator_add_quad(Tesselator& t, const int16_t c[12]);
void tesselator_add_quad_float(Tesselator& t, const float c[12]);
// Inline: the chunk meshers add tens of thousands of quads per job through it.
inline void tesselator_add_quad_colors(Tesselator& t, const int16_t c[12], const uint32_t colors[4]) {
    if(t.quad_count == t.capacity)
        tesselator_check_space(t);
    unsigned q = t.quad_count++;
    int16_t* v = t.vertices.data() + (size_t)q * 12;
    for(int i = 0; i < 12; i++)
        v[i] = c[i];
    uint32_t* col = t.colors.data() + (size_t)q * 4;
    for(int i = 0; i < 4; i++)
        col[i] = colors[i];
    if(t.has_normals) {
        int8_t* n = t.normals.data() + (size_t)q * 12;
        for(int i = 0; i < 12; i++)
            n[i] = t.normal[i % 3];
    }
}

// Faces of an axis-aligned box, wound counter-clockwise seen from outside:
// 0 -x, 1 +x, 2 -y (bottom), 3 +y (top), 4 -z, 5 +z.
enum { FACE_NEG_X = 0, FACE_POS_X, FACE_NEG_Y, FACE_POS_Y, FACE_NEG_Z, FACE_POS_Z };

// The 12 corner coordinates of one face of the box (x, y, z) .. (x + sx, y + sy, z + sz).
template <class T> inline void tesselator_box_face_corners(int face, T x, T y, T z, T sx, T sy, T sz, T out[12]) {
    T x0 = x, y0 = y, z0 = z, x1 = x + sx, y1 = y + sy, z1 = z + sz;
    auto put = [&](int i, T a, T b, T c) {
        out[i * 3] = a;
        out[i * 3 + 1] = b;
        out[i * 3 + 2] = c;
    };
    switch(face) {
        case FACE_NEG_X: put(0, x0, y0, z0), put(1, x0, y0, z1), put(2, x0, y1, z1), put(3, x0, y1, z0); break;
        case FACE_POS_X: put(0, x1, y0, z0), put(1, x1, y1, z0), put(2, x1, y1, z1), put(3, x1, y0, z1); break;
        case FACE_NEG_Y: put(0, x0, y0, z0), put(1, x1, y0, z0), put(2, x1, y0, z1), put(3, x0, y0, z1); break;
        case FACE_POS_Y: put(0, x0, y1, z0), put(1, x0, y1, z1), put(2, x1, y1, z1), put(3, x1, y1, z0); break;
        case FACE_NEG_Z: put(0, x0, y0, z0), put(1, x0, y1, z0), put(2, x1, y1, z0), put(3, x1, y0, z0); break;
        default: put(0, x0, y0, z1), put(1, x1, y0, z1), put(2, x1, y1, z1), put(3, x0, y1, z1); break;
    }
}

void tesselator_add_box_face(Tesselator& t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                             int16_t sz);
void tesselator_add_cube_face_float(Tesselator& t, int face, float x, float y, float z, float size);
