/*
 * Stores quads in parallel arrays that share one index: quad q owns 12 coordinates from q * 12, 4
 * colours from q * 4 and, if enabled, 12 normal bytes. A create call fixes the vertex type and
 * normals first, since growth sizes only the arrays those settings select. The colour and normal
 * setters change state that is copied into quads added later, not those already stored. Box and
 * cube helpers compute corners, then pass through the matching add function.
 */
#include "world/tesselator.h"

#include "core/log.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Sizes every array for `capacity` quads; running out of memory here is fatal.
void reserve_arrays(Tesselator& t, unsigned capacity, const char* function, int line) {
    try {
        if(t.vertex_type == TESSELATOR_VERTEX_FLOAT)
            t.vertices_float.resize((size_t)capacity * 12);
        else
            t.vertices.resize((size_t)capacity * 12);
        t.colors.resize((size_t)capacity * 4);
        if(t.has_normals)
            t.normals.resize((size_t)capacity * 12);
    } catch(const std::bad_alloc&) {
        log_fatal_alloc(function, line);
    } catch(const std::length_error&) {
        log_fatal_alloc(function, line);
    }
    // Updated last, once every array in use has its new size, because the add functions rely on it
    // as their only bounds check.
    t.capacity = capacity;
}

void create(Tesselator& t, bool has_normals, int vertex_type) {
    t = Tesselator{};
    t.has_normals = has_normals;
    t.vertex_type = vertex_type;
    reserve_arrays(t, TESSELATOR_INITIAL_CAPACITY, "tesselator_create", __LINE__);
}

} // namespace

void tesselator_create(Tesselator& t, bool has_normals) {
    create(t, has_normals, TESSELATOR_VERTEX_INT16);
}

void tesselator_create_float(Tesselator& t, bool has_normals) {
    create(t, has_normals, TESSELATOR_VERTEX_FLOAT);
}

// The current colour and normal survive as well.
void tesselator_clear(Tesselator& t) {
    t.quad_count = 0;
}

// Vertex type and normals also return to their defaults, so a float buffer must be created again
// before reuse.
void tesselator_free(Tesselator& t) {
    t = Tesselator{};
}

void tesselator_check_space(Tesselator& t) {
    if(t.quad_count < t.capacity)
        return;
    // One doubling is enough because quads arrive singly; a capacity of 0, as after
    // tesselator_free, starts at 128.
    reserve_arrays(t, t.capacity ? t.capacity * 2 : TESSELATOR_INITIAL_CAPACITY, "tesselator_check_space",
                   __LINE__);
}

// `quads` is a total, not an addition to quad_count: asking for 300 at capacity 128 goes through
// 256 to 512.
void tesselator_reserve(Tesselator& t, size_t quads) {
    if(quads <= t.capacity)
        return;
    size_t capacity = t.capacity ? t.capacity : TESSELATOR_INITIAL_CAPACITY;
    while(capacity < quads)
        capacity *= 2;
    // Checked before the cast below, which would cut off the high bits.
    if(capacity > 0xFFFFFFFFu)
        log_fatal_alloc("tesselator_reserve", __LINE__);
    reserve_arrays(t, (unsigned)capacity, "tesselator_reserve", __LINE__);
}

void tesselator_set_color(Tesselator& t, uint32_t rgba) {
    t.color = rgba;
}

void tesselator_set_normal(Tesselator& t, int8_t x, int8_t y, int8_t z) {
    t.normal[0] = x;
    t.normal[1] = y;
    t.normal[2] = z;
}

void tesselator_add_quad(Tesselator& t, const int16_t c[12]) {
    uint32_t colors[4] = {t.color, t.color, t.color, t.color};
    tesselator_add_quad_colors(t, c, colors);
}

void tesselator_add_quad_float(Tesselator& t, const float c[12]) {
    // Must precede the element addresses taken below, since growing can move the arrays.
    tesselator_check_space(t);
    unsigned q = t.quad_count++;
    memcpy(&t.vertices_float[(size_t)q * 12], c, 12 * sizeof(float));
    uint32_t* col = &t.colors[(size_t)q * 4];
    col[0] = col[1] = col[2] = col[3] = t.color;
    if(t.has_normals)
        for(int i = 0; i < 12; i++)
            t.normals[(size_t)q * 12 + i] = t.normal[i % 3];
}

void tesselator_add_box_face(Tesselator& t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                             int16_t sz) {
    int16_t c[12];
    tesselator_box_face_corners<int16_t>(face, x, y, z, sx, sy, sz, c);
    tesselator_add_quad(t, c);
}

void tesselator_add_cube_face_float(Tesselator& t, int face, float x, float y, float z, float size) {
    float c[12];
    tesselator_box_face_corners<float>(face, x, y, z, size, size, size, c);
    tesselator_add_quad_float(t, c);
}
