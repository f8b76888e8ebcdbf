#pragma once
// GPU copies of meshes (chunks, falling block groups) as a display list or a vertex buffer, and
// drawing a tesselator straight from its arrays.
#include "world/mesh.h"
#include "world/tesselator.h"

#include <cstdint>

// Mesh kinds: the vertex format and the primitive.
enum {
    GPUMESH_SHORT_QUADS = 0, // 3 x int16 per vertex
    GPUMESH_FLOAT_QUADS = 1, // 3 x float per vertex
    GPUMESH_FLOAT_POINTS = 2,
};

struct GpuMesh {
    unsigned display_list = 0;
    unsigned vbo = 0;
    int size = 0;     // vertices stored
    int capacity = 0; // largest size uploaded to the buffer, in vertices
    bool has_normal = false;
    bool has_color = false;
    // How it is stored: the buffer mode can change between uploads (a settings save).
    bool in_vbo = false;
    // Packed chunk quads: `vbo` holds MeshQuads, read through the buffer texture `texture`.
    bool packed = false;
    unsigned texture = 0;
};

// Vertex buffers when the driver has them and display lists are not forced.
[[nodiscard]] bool gpumesh_buffers_in_use();
// Bytes of one vertex of a kind; 0 for an unknown kind.
[[nodiscard]] int gpumesh_vertex_bytes(int kind);

// Stores `count` vertices; colours (4 x uint8) and normals (3 x int8) are read according to
// has_color and has_normal. Negative counts or unknown kinds store nothing.
void gpumesh_upload(GpuMesh* mesh, int count, int kind, const void* colors, const void* vertices,
                    const void* normals);
void gpumesh_draw(const GpuMesh* mesh, int kind);
// Deletes the GL objects and empties the record.
void gpumesh_release(GpuMesh* mesh);

// Chunk quads uploaded as they are and unpacked by a vertex program: OpenGL 3.3, buffers in use
// and the program made. Otherwise chunk quads are expanded into 16-bit vertices (kind 0).
[[nodiscard]] bool gpumesh_packed_in_use();
// Cleared to keep every chunk on the expanded path (benchmarks and tests compare the two).
extern bool gpumesh_packed_allowed;
// The GL context went away with its objects: the program is made again in the next one.
void gpumesh_context_lost();
// Stores `count` packed quads; false (nothing stored) when the driver's buffer texture cannot
// hold that many, for the caller to expand them instead.
[[nodiscard]] bool gpumesh_upload_packed(GpuMesh* mesh, const MeshQuad* quads, int count);
// Draws packed quads relative to the origin column (origin_x, origin_y) under the current
// matrices, between a begin, which takes the fog set-up, and an end. The matrices may change in
// between; the fog set-up may not. Other drawing waits for the end (a second begin does nothing).
void gpumesh_packed_begin();
void gpumesh_draw_packed(const GpuMesh* mesh, int origin_x, int origin_y);
void gpumesh_packed_end();

// Draws the tesselator's quads from its own arrays (client-side, every GL version).
void render_tesselator_draw(const Tesselator& t);
