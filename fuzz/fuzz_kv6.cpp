// Feeds arbitrary bytes to the KV6 reader. A model that reads must hold only voxels inside its
// box, write and read back to the same voxels, and mesh into quads that cover its visible faces.
#include "render/kv6.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

#define REQUIRE(cond)                                                                              \
    do {                                                                                           \
        if(!(cond)) {                                                                              \
            fprintf(stderr, "fuzz_kv6: %s failed at line %d\n", #cond, __LINE__);                 \
            abort();                                                                               \
        }                                                                                          \
    } while(0)

// Area of the quads per outward direction (0 top, 1 bottom, 2 -z, 3 +z, 4 -x, 5 +x; -1 degenerate).
std::map<int, long> quad_areas(const Kv6Vertices& v) {
    std::map<int, long> areas;
    for(int q = 0; q < v.quad_count(); q++) {
        const int16_t* p = &v.positions[(size_t)q * 12];
        long e1[3], e2[3];
        for(int i = 0; i < 3; i++)
            e1[i] = p[3 + i] - p[i], e2[i] = p[6 + i] - p[3 + i];
        long n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        int key = -1;
        long area = 0;
        if(n[0] == 0 && n[2] == 0 && n[1] != 0)
            key = n[1] > 0 ? 0 : 1, area = labs(n[1]);
        else if(n[0] == 0 && n[1] == 0 && n[2] != 0)
            key = n[2] < 0 ? 2 : 3, area = labs(n[2]);
        else if(n[1] == 0 && n[2] == 0 && n[0] != 0)
            key = n[0] < 0 ? 4 : 5, area = labs(n[0]);
        areas[key] += area;
    }
    return areas;
}

std::map<int, long> visible_faces(const Kv6Model& m, bool team) {
    const int bits[6] = {KV6_FACE_TOP, KV6_FACE_BOTTOM, KV6_FACE_NEG_Y, KV6_FACE_POS_Y, KV6_FACE_NEG_X, KV6_FACE_POS_X};
    std::map<int, long> count;
    for(uint32_t i = 0; i < m.voxel_count; i++) {
        if(((m.voxels[i].color & 0xFFFFFF) == 0) != team)
            continue;
        for(int k = 0; k < 6; k++)
            if(m.voxels[i].visfaces & bits[k])
                count[k]++;
    }
    return count;
}

// Voxels in lookup order; `strict` also forbids two at one position.
bool ordered(const Kv6Model& m, bool strict) {
    for(uint32_t i = 1; i < m.voxel_count; i++) {
        const Kv6Voxel &a = m.voxels[i - 1], &b = m.voxels[i];
        bool same = a.x == b.x && a.y == b.y && a.z == b.z;
        bool before = a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z > b.z;
        if(!before && !(same && !strict))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kv6Model m;
    if(!kv6_parse(&m, data, size, 0.05f)) {
        REQUIRE(m.voxel_count == 0 && m.voxels.empty());
        return 0;
    }
    REQUIRE(m.voxel_count == m.voxels.size());
    for(const Kv6Voxel& v : m.voxels)
        REQUIRE(v.x < m.xsiz && v.y < m.ysiz && v.z < m.zsiz);

    std::vector<uint8_t> bytes = kv6_write(m);
    Kv6Model back;
    REQUIRE(kv6_parse(&back, bytes.data(), bytes.size(), 0.05f));
    REQUIRE(back.voxel_count == m.voxel_count);
    REQUIRE(back.xsiz == m.xsiz && back.ysiz == m.ysiz && back.zsiz == m.zsiz);
    REQUIRE(kv6_write(back) == bytes);
    REQUIRE(ordered(back, false)); // the writer puts voxels in lookup order

    // Meshing the model as read and as rewritten (sorted).
    for(const Kv6Model* model : {&m, &back}) {
        Kv6Vertices ordinary, team;
        kv6_build_cubes(*model, false, &ordinary, &team);
        long faces = 0;
        for(const Kv6Voxel& v : model->voxels)
            faces += __builtin_popcount(v.visfaces & 63);
        REQUIRE(ordinary.quad_count() + team.quad_count() == faces);
        kv6_build_cubes(*model, true, &ordinary, &team);
        // Coordinates fit the int16 vertices, and each position holds one voxel: the merged quads
        // cover exactly the visible faces.
        if(model->xsiz < 32767 && model->ysiz < 32767 && model->zsiz < 32767 && ordered(*model, true)) {
            REQUIRE(quad_areas(ordinary) == visible_faces(*model, false));
            REQUIRE(quad_areas(team) == visible_faces(*model, true));
        }
        Kv6Points points, team_points;
        kv6_build_points(*model, &points, &team_points);
        REQUIRE((uint32_t)(points.vertex_count() + team_points.vertex_count()) == model->voxel_count);
    }
    return 0;
}
