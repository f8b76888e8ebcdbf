// Chunk meshes on the GPU, the minimap tiles, and the chunk pass with its culling.
#include "core/config.h"
#include "core/log.h"
#include "render/camera_view.h"
#include "render/gpu_mesh.h"
#include "render/matrix.h"
#include "render/render.h"
#include "render/texture.h"
#include "world/mesh.h"
#include "world/vxl.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

int render_chunks_drawn = 0;
long render_quads_drawn = 0;

namespace {

GpuMesh chunk_meshes[CHUNK_GRID][CHUNK_GRID];

// The range test keeps out null and pointers that lie outside chunk_grid.
// render_apply_chunk_results relies on it before it turns a pointer into a column and row by
// subtraction.
bool in_grid(const Chunk* c) {
    return c && c >= &chunk_grid[0][0] && c < &chunk_grid[0][0] + CHUNK_GRID * CHUNK_GRID;
}

void write_minimap_tile(const Chunk& c, const std::vector<uint32_t>& tile) {
    // A tile is 16 by 16 texels of one uint32_t each, and glTexSubImage2D reads all 256, so a
    // shorter vector would be read past its end.
    if(!textures.minimap.gl_name || tile.size() < 256)
        return;
    glBindTexture(GL_TEXTURE_2D, textures.minimap.gl_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 16 * c.x, 16 * c.y, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, tile.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace

const GpuMesh* render_chunk_mesh(int x, int y) {
    if(x < 0 || y < 0 || x >= CHUNK_GRID || y >= CHUNK_GRID)
        return nullptr;
    return &chunk_meshes[y][x];
}

void render_chunks_release() {
    for(int y = 0; y < CHUNK_GRID; y++)
        for(int x = 0; x < CHUNK_GRID; x++) {
            gpumesh_release(&chunk_meshes[y][x]);
            // With created at 0, chunk_draw_visible skips the chunk, and the next result for it
            // starts from an empty mesh record instead of the released one.
            chunk_grid[y][x].created = 0;
        }
}

// Two passes over the batch: the first clears upload_seen on each chunk named in it, the second
// sets the flag at the first result it meets for a chunk and skips the rest.
void render_apply_chunk_results(std::vector<ChunkResult>& results) {
    for(ChunkResult& r : results)
        if(in_grid(r.chunk))
            r.chunk->upload_seen = 0;
    // Newest last: walking backwards, the first result met for a chunk is the one to show.
    for(size_t i = results.size(); i-- > 0;) {
        ChunkResult& r = results[i];
        Chunk* c = r.chunk;
        if(!in_grid(c) || c->upload_seen)
            continue;
        c->upload_seen = 1;
        // The grid is stored row by row, so the offset splits into column and row: offset
        // CHUNK_GRID + 3 gives cx 3 and cy 1.
        int cx = (int)(c - &chunk_grid[0][0]) % CHUNK_GRID, cy = (int)(c - &chunk_grid[0][0]) / CHUNK_GRID;
        GpuMesh& mesh = chunk_meshes[cy][cx];
        if(!c->created) {
            mesh = GpuMesh{};
            mesh.has_color = true;
            mesh.has_normal = false;
            c->created = 1;
        }
        c->max_height = r.max_height;
        write_minimap_tile(*c, r.tile);
        if(gpumesh_upload_packed(&mesh, r.quads.data(), (int)r.quads.size()))
            continue;
        // Without the packed path: 16-bit vertices with one colour each, four per quad.
        static std::vector<int16_t> vertices;
        static std::vector<uint32_t> colors;
        size_t quads = r.quads.size();
        // Four vertices of three coordinates make 12 shorts per quad, and each vertex has its own
        // colour. The static vectors keep their capacity between uploads.
        vertices.resize(quads * 12);
        colors.resize(quads * 4);
        mesh_quads_expand(r.quads.data(), quads, cx * 16, cy * 16, vertices.data(), colors.data());
        gpumesh_upload(&mesh, (int)(quads * 4), GPUMESH_SHORT_QUADS, colors.data(), vertices.data(), nullptr);
    }
    // Recycled only after the loop, which reads the quads and tiles in place.
    chunk_recycle_results(results);
}

int chunk_wrap_border(float render_distance) {
    // The negated comparison also catches NaN, whose conversion to int below would be undefined.
    if(!(render_distance >= 0) || !std::isfinite(render_distance))
        render_distance = 0;
    // Rounds the distance up to whole chunks and adds one: 0 gives 1, 17 gives 3 and 128 gives 9.
    return (int)((render_distance + 16 - 1) * 0.0625f + 1);
}

size_t chunk_visible_columns(float x, float z, float render_distance, ChunkBoxTest box_visible,
                             std::vector<ChunkVisible>& out) {
    out.clear();
    if(!box_visible)
        box_visible = camera_box_visible;
    int b = chunk_wrap_border(render_distance);
    size_t side = (size_t)(CHUNK_GRID + 2 * b);
    out.reserve(side * side);
    // The margin is about the diagonal of a 16 by 16 column. The test below uses the column's
    // centre, so without it a column with only a corner in range would be lost.
    float reach = (std::isfinite(render_distance) ? render_distance : 0) + 22.624f;
    float reach2 = reach * reach;
    for(int j = -b; j < CHUNK_GRID + b; j++)
        for(int i = -b; i < CHUNK_GRID + b; i++) {
            float cx = (i + 0.5f) * 16, cz = (j + 0.5f) * 16;
            float d2 = (cx - x) * (cx - x) + (cz - z) * (cz - z);
            if(!(d2 <= reach2))
                continue;
            // Indices past the edge wrap to the real chunk: i = -1 is the last column, drawn one
            // map width to the left through wrap_x = -1.
            Chunk* c = &chunk_grid[vxl_wrap(j, CHUNK_GRID)][vxl_wrap(i, CHUNK_GRID)];
            if(!box_visible(cx, 0, cz, 8, (float)c->max_height))
                continue;
            ChunkVisible v;
            v.chunk = c;
            v.wrap_x = (int8_t)(i < 0 ? -1 : i >= CHUNK_GRID ? 1 : 0);
            v.wrap_z = (int8_t)(j < 0 ? -1 : j >= CHUNK_GRID ? 1 : 0);
            v.distance2 = d2;
            out.push_back(v);
        }
    // By the copy's own place, so that a wrapped copy next to the camera is drawn early too.
    std::stable_sort(out.begin(), out.end(),
                     [](const ChunkVisible& a, const ChunkVisible& b) { return a.distance2 < b.distance2; });
    return out.size();
}

void chunk_draw_visible() {
    static std::vector<ChunkVisible> visible;
    chunk_visible_columns(camera.x, camera.z, settings.render_distance, camera_box_visible, visible);
    render_chunks_drawn = 0;
    render_quads_drawn = 0;
    for(const ChunkVisible& v : visible) {
        // A column can be in view before its first mesh has been uploaded.
        if(!v.chunk->created)
            continue;
        const GpuMesh& mesh = chunk_meshes[v.chunk->y][v.chunk->x];
        matrix_push();
        // The mesh keeps its place inside the map; the whole-map offset moves it to the wrapped
        // copy that passed the culling.
        vec3 offset = {v.wrap_x * (float)CHUNK_MAP_SIZE, 0, v.wrap_z * (float)CHUNK_MAP_SIZE};
        glm_translate(model_matrix, offset);
        matrix_upload();
        if(mesh.packed) {
            gpumesh_packed_begin();
            gpumesh_draw_packed(&mesh, v.chunk->x * 16, v.chunk->y * 16);
        } else {
            // A chunk too large for a buffer texture is drawn expanded.
            gpumesh_packed_end();
            gpumesh_draw(&mesh, GPUMESH_SHORT_QUADS);
        }
        matrix_pop();
        render_chunks_drawn++;
        // The expanded upload passes four vertices per quad as the size, hence the division.
        render_quads_drawn += mesh.size / 4;
    }
    gpumesh_packed_end();
}
