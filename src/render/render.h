#pragma once
// The world pass (chunks, fog, objects, players) and the pieces a frame is composed of.
#include "world/chunk.h"

#include <cfloat>
#include <cstdint>
#include <vector>

// True when the OpenGL version's major number is above 1 and the extension entry points loaded.
extern bool render_gl2;
// Set while a map download is in progress: the frame is cleared to black instead of the sky and
// the world is not drawn. The map transfer's own loading flag counts as well.
extern bool render_map_loading;
// Either of the two loading flags: what the frame, the HUD and the 3D overlay go by.
[[nodiscard]] bool render_map_is_loading();
// 1 exactly while the world pass draws objects (the model renderer's points fade into the fog).
extern bool render_world_active;


void render_init_state();
void model_init();
void texture_init();
// The pieces a frame is composed of, in their order; the screen layer decides which run.
// The clear colour: black while a map loads, else the fog colour.
void render_frame_begin();
// The world pass: chunks, fog, objects and players; `draw_local_player` also draws the local player's
// own model (arms and tool in first person).
void render_world(bool draw_local_player);
// Colour and depth cleared, for a screen that hides the world.
void render_clear();
// Depth test and multisampling off and the orthographic projection, for the 2D passes; the end
// puts multisampling back when the settings ask for it.
void render_begin_2d();
void render_end_2d();

// Applies chunk results: the newest result per chunk is uploaded into the chunk's mesh and its
// top-colour tile written into the minimap texture. Consumes `results`.
void render_apply_chunk_results(std::vector<ChunkResult>& results);
// The GPU mesh of a chunk (grid [y][x]); null outside the grid.
struct GpuMesh;
const GpuMesh* render_chunk_mesh(int x, int y);
// Deletes every chunk mesh and clears `created` (map replacement, a new GL context).
void render_chunks_release();

// One copy of a chunk column to draw: the chunk and where its copy lies, -1, 0 or +1 map widths
// away along x and z (the map repeats around its edges).
struct ChunkVisible {
    Chunk* chunk = nullptr;
    int8_t wrap_x = 0, wrap_z = 0;
    float distance2 = 0; // squared horizontal distance of the copy's centre from the camera
};
// Columns beyond the map on each side that can come within `render_distance`.
int chunk_wrap_border(float render_distance);
// Fills `out` with the columns of the copies whose centre lies within render_distance plus a
// column diagonal of (x, z) and that the box test passes, nearest first. The list is sized for
// every candidate, so no render distance can overrun it. Returns the count.
using ChunkBoxTest = int (*)(float x, float y, float z, float size, float height);
size_t chunk_visible_columns(float x, float z, float render_distance, ChunkBoxTest box_visible,
                             std::vector<ChunkVisible>& out);
// The chunk pass: the visible columns of the camera, each drawn at its copy's place.
void chunk_draw_visible();
// Chunks and quads the last chunk pass drew.
extern int render_chunks_drawn;
extern long render_quads_drawn;

// Sets light 0 to the level a model at world block (x, y, z) gets (map_light_level).
void render_model_light(int x, int y, int z);

// Whether cell k (1-based, counted from the drag start) of an outlined block line is one the
// player can afford: drawn white, the others red.
[[nodiscard]] constexpr bool render_outline_affordable(int k, int blocks) {
    return k <= blocks;
}

// Pieces of the world pass in their order, for render_world (world_objects_gl.cpp).
void world_particles_pass();
void world_tracers_pass();
void world_grenades_pass();
void world_damage_pass();
void world_objectives_pass();
void world_outline_pass();
void world_falling_pass();
