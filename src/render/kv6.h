#pragma once
// KV6 voxel models: the file reader and writer, the size check, and the conversion of a model
// into vertex lists (greedy-merged cubes or points). No OpenGL here: the GL side is model_gl.cpp.
#include "render/gpu_mesh.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Visible-face bits of a voxel, file axes (file z points down, so 16 is the top).
enum {
    KV6_FACE_NEG_X = 1,
    KV6_FACE_POS_X = 2,
    KV6_FACE_NEG_Y = 4,
    KV6_FACE_POS_Y = 8,
    KV6_FACE_TOP = 16,
    KV6_FACE_BOTTOM = 32,
};

constexpr uint32_t KV6_HEADER_SIZE = 32;
constexpr uint32_t KV6_VOXEL_RECORD_SIZE = 8;

struct Kv6Voxel {
    uint16_t x = 0, y = 0;
    uint16_t z = 0; // height from the bottom: zsiz - file z - 1
    uint8_t visfaces = 0;
    uint32_t color = 0; // blue | green << 8 | red << 16 | normal index << 24
};

// The GPU copy of one of a model's meshes: a display list or a vertex buffer, by the buffer
// mode at build time. Same fields as the frame's mesh record, kept here so this header needs no GL.
// A model's meshes live on the GPU like every other mesh.
using Kv6Mesh = GpuMesh;

struct Kv6Model {
    uint16_t xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0;
    float zpiv = 0; // zsiz - file zpiv: the pivot height measured up from the bottom
    bool built = false;
    bool colorize = false;
    Kv6Mesh mesh;
    Kv6Mesh team_mesh;
    std::vector<Kv6Voxel> voxels; // x ascending, then y, then z descending
    uint32_t voxel_count = 0;     // 0 draws nothing
    float scale = 1;
    float tint[3] = {1, 1, 1};
};

// Reads a KV6 image into the model. A malformed image (wrong magic, a size or count that the
// bytes do not hold, column lengths beyond the voxel count, a voxel outside the model's box) logs
// an error and leaves an empty model. Returns whether the image was sound.
[[nodiscard]] bool kv6_parse(Kv6Model* model, const uint8_t* data, size_t size, float scale);
// Reads the file with the whole-file loader (a missing file ends the program) and parses it.
void kv6_load(Kv6Model* model, const char* path, float scale);
// Empties a model whose largest side x scale exceeds the limit; returns whether it fits.
bool kv6_check_size(Kv6Model* model, float limit);

// The 256 unit normals of the file format, file axes.
void kv6_normal(int index, float out[3]);
// The same in model axes (x, -z, y) as signed bytes (x 128, truncated).
void kv6_normal_model(int index, int8_t out[3]);
// The table index nearest to a direction in file axes.
int kv6_normal_nearest(float x, float y, float z);

// Binary search in the model's voxel order; null when there is no voxel there.
const Kv6Voxel* kv6_find(const Kv6Model& model, int x, int y, int z);

// Team colours as the game state last announced them (0xRR, 0xGG, 0xBB per team).
extern uint8_t kv6_team_colors[2][3];
// Colour of a team mesh: teams 0 and 1 their colour x 0.75 (0..1 per channel), others black.
void kv6_team_color(int team, float out[3]);

// Cube meshes as quads: int16 positions, RGBA colours, int8 normals, four vertices per quad.
struct Kv6Vertices {
    std::vector<int16_t> positions;
    std::vector<uint8_t> colors;
    std::vector<int8_t> normals;
    [[nodiscard]] int vertex_count() const { return (int)(positions.size() / 3); }
    [[nodiscard]] int quad_count() const { return vertex_count() / 4; }
};
// Builds both cube meshes; `greedy` merges same-coloured neighbouring faces into larger quads.
void kv6_build_cubes(const Kv6Model& model, bool greedy, Kv6Vertices* ordinary, Kv6Vertices* team);

// Point meshes: float positions with scale and pivot applied, RGBA colours, int8 normals.
struct Kv6Points {
    std::vector<float> positions;
    std::vector<uint8_t> colors;
    std::vector<int8_t> normals;
    [[nodiscard]] int vertex_count() const { return (int)(positions.size() / 3); }
};
void kv6_build_points(const Kv6Model& model, Kv6Points* ordinary, Kv6Points* team);

// The writer side. The image holds the model's sizes, its pivot (zpiv turned back to file
// axes), its voxels and the two column-length tables.
std::vector<uint8_t> kv6_write(const Kv6Model& model);

// A dense box of cells in model axes (x, y, height up), for building models in code.
// A cell is 0 when empty, else KV6_CELL_SOLID | 0xRRGGBB (pure black is a team cell).
constexpr uint32_t KV6_CELL_SOLID = 0x01000000;
struct Kv6Grid {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    std::vector<uint32_t> cells;

    [[nodiscard]] bool inside(int x, int y, int h) const {
        return x >= 0 && y >= 0 && h >= 0 && x < xsiz && y < ysiz && h < zsiz;
    }
    [[nodiscard]] uint32_t at(int x, int y, int h) const {
        return inside(x, y, h) ? cells[(size_t)x + (size_t)xsiz * ((size_t)y + (size_t)ysiz * (size_t)h)] : 0;
    }
    void set(int x, int y, int h, uint32_t rgb) {
        if(inside(x, y, h))
            cells[(size_t)x + (size_t)xsiz * ((size_t)y + (size_t)ysiz * (size_t)h)] = KV6_CELL_SOLID | (rgb & 0xFFFFFF);
    }
    void clear(int x, int y, int h) {
        if(inside(x, y, h))
            cells[(size_t)x + (size_t)xsiz * ((size_t)y + (size_t)ysiz * (size_t)h)] = 0;
    }
};
Kv6Grid kv6_grid_create(int xsiz, int ysiz, int zsiz);
// The model of the grid's surface cells (those with an empty neighbour), each with its visible
// faces and a normal estimated from the empty space around it. zpiv is measured up from the bottom.
Kv6Model kv6_from_grid(const Kv6Grid& grid, float xpiv, float ypiv, float zpiv, float scale);
