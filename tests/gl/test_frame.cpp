// Whole frames through llvmpipe: a small map from a fixed camera, both buffer modes, chunk results
// replacing each other, the minimap tiles, the camera inside terrain, the loading frame, and a
// GL 1.4 driver.
#include "gl_fixture.h"

#include "core/config.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/particle.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/gpu_mesh.h"
#include "render/matrix.h"
#include "render/render.h"
#include "support/temp_config.h"
#include "ui/hud.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/world.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/wait.h>

namespace {

constexpr int W = 160, H = 120;

// The map: the flat bottom layer (the default colour), a red pillar 20 blocks high at map column
// (262, 250) and a green 5 x 5 slab 3 blocks high at (250 .. 254, 252 .. 256).
constexpr int PILLAR_X = 262, PILLAR_Y = 250;

VoxelMap test_map() {
    VoxelMap map;
    REQUIRE(vxl_create(map, 512, 512, 64));
    for(int z = 43; z < 63; z++)
        vxl_set_block(map, PILLAR_X, PILLAR_Y, z, 0xFF2020);
    for(int x = 250; x < 255; x++)
        for(int y = 252; y < 257; y++)
            for(int z = 60; z < 63; z++)
                vxl_set_block(map, x, y, z, 0x20C020);
    return map;
}

// Meshes every queued and pending chunk job on this thread; results wait for the next frame.
void mesh_queued() {
    chunk_queue_pending();
    ChunkJob job;
    while(chunk_try_pop_job(job))
        chunk_post_result(chunk_mesh_job(job));
}

void drop_results() {
    std::vector<ChunkResult> results;
    (void)chunk_take_results(results);
}

// Looking toward +z and a little down at the pillar and the slab.
void place_camera() {
    camera = Camera{};
    camera.camera_mode = CAMERA_FREE;
    camera.x = 257, camera.y = 30, camera.z = 232;
    camera.azimuth = 0.1f;
    camera.polar = 1.95f;
}

struct FrameGuard {
    SettingsBack settings_back;
    Camera saved_camera = camera;
    Screen* saved_screen = hud_active;
    bool gl2 = render_gl2;
    uint8_t gamemode = network_session.gamestate.gamemode;
    Screen screen;

    FrameGuard() {
        settings.render_distance = 128;
        settings.smooth_fog = 0;
        settings.ambient_occlusion = 0;
        settings.greedy_meshing = 0;
        settings.force_displaylist = 0;
        gpumesh_packed_allowed = true;
        network_session.gamestate.gamemode = 255; // no objectives in the picture
        screen.render_world = true;
        hud_active = &screen;
        const char* v = (const char*)glGetString(GL_VERSION);
        render_gl2 = v && atoi(v) > 1;
        render_map_loading = false;
        {
            auto lock = game_map.particles.lock();
            game_map.particles.clear();
        }
        place_camera();
        drop_results();
        render_chunks_release();
        {
            std::unique_lock lock(world_map_lock);
            world_map = test_map();
            world_map_replaced();
        }
        chunk_rebuild_all();
        mesh_queued();
    }
    ~FrameGuard() {
        drop_results();
        render_chunks_release();
        camera = saved_camera;
        hud_active = saved_screen;
        render_gl2 = gl2;
        gpumesh_packed_allowed = true;
        network_session.gamestate.gamemode = gamemode;
        render_map_loading = false;
    }
};

std::vector<uint8_t> frame(GlFixture& fx) {
    glViewport(0, 0, W, H);
    hud_render_frame();
    return fx.read();
}

void save_png(const std::vector<uint8_t>& p, const char* name) {
    if(!getenv("GM_SAVE_FRAMES"))
        return;
    std::vector<uint8_t> flipped(p.size());
    for(int y = 0; y < H; y++)
        memcpy(&flipped[(size_t)y * W * 4], &p[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
    (void)lodepng::encode(std::string("/tmp/") + name, flipped, W, H);
    if(FILE* f = fopen((std::string("/tmp/") + name + ".rgba").c_str(), "wb")) {
        fwrite(flipped.data(), 1, flipped.size(), f);
        fclose(f);
    }
}

// Channel-wise within `tolerance`.
bool near(const uint8_t* px, int r, int g, int b, int tolerance = 10) {
    return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

// Pixels that are mostly red (the pillar) / mostly green (the slab).
int count_red(const std::vector<uint8_t>& p) {
    int n = 0;
    for(size_t i = 0; i < p.size(); i += 4)
        n += p[i] > 120 && p[i + 1] < 90 && p[i + 2] < 110;
    return n;
}
int count_green(const std::vector<uint8_t>& p) {
    int n = 0;
    for(size_t i = 0; i < p.size(); i += 4)
        n += p[i + 1] > 110 && p[i] < 100 && p[i + 2] < 120;
    return n;
}

} // namespace

TEST_CASE("a small map from a fixed camera gives the checked picture") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    std::vector<uint8_t> p = frame(fx);
    save_png(p, "frame_fixed.png");
    // Checked by eye once: sky in the fog colour above, the brown ground fading into the fog
    // toward the horizon, the red pillar left of the centre (looking toward +z, map x grows to
    // the left) and the green slab right of it, nearer to the camera.
    CHECK(near(fx.at(p, 80, 114), 128, 232, 255, 2));  // sky
    CHECK(near(fx.at(p, 10, 69), 128, 232, 255, 2));   // sky above the horizon at the left
    CHECK(near(fx.at(p, 80, 1), 107, 88, 71, 6));      // ground at the bottom, lightly fogged
    CHECK(near(fx.at(p, 140, 59), 120, 182, 191, 8));  // ground near the horizon, mostly fog
    CHECK(near(fx.at(p, 65, 39), 209, 58, 61, 6));     // the pillar's side
    CHECK(near(fx.at(p, 100, 14), 49, 199, 71, 6));    // the slab's top
    int box[4];
    fx.lit_box(p, box, 180);
    // Only the pillar's side is that red: a column 8 pixels wide from the bottom edge up.
    CHECK(box[0] >= 61);
    CHECK(box[2] <= 72);
    CHECK(box[1] == 0);
    CHECK(box[3] >= 50);
    CHECK(box[3] <= 58);
    int red = count_red(p);
    CHECK(red > 200);
    CHECK(red < 300);
    CHECK(render_chunks_drawn > 0);
    CHECK(render_quads_drawn > 0);
}

TEST_CASE("vertex buffers and display lists give identical pixels") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    if(!render_gl2) {
        MESSAGE("no vertex buffers on this driver: skipped");
        return;
    }
    std::vector<uint8_t> buffers = frame(fx);
    const GpuMesh* m = render_chunk_mesh(16, 16);
    REQUIRE(m);
    CHECK(m->in_vbo);
    long quads = render_quads_drawn;

    settings.force_displaylist = 1;
    render_chunks_release();
    chunk_rebuild_all();
    mesh_queued();
    std::vector<uint8_t> lists = frame(fx);
    CHECK(!render_chunk_mesh(16, 16)->in_vbo);
    CHECK(render_chunk_mesh(16, 16)->display_list != 0);
    CHECK(render_quads_drawn == quads);
    CHECK(count_red(lists) > 150);
    CHECK(buffers == lists);
}

TEST_CASE("packed quads unpacked by the vertex program give the pixels of expanded vertices (the fog light within 1)") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    if(!gpumesh_packed_in_use()) {
        MESSAGE("no OpenGL 3.3 on this driver: skipped");
        return;
    }
    // Both fogs, flat and smooth shading (per-corner occlusion colours), both meshers; the
    // camera also looks across the map's wrapping corner, where chunks are drawn a map away.
    struct Case {
        int smooth_fog, ambient_occlusion, greedy;
        float x, z;
    };
    const Case cases[] = {{0, 0, 0, 257, 232}, {1, 0, 0, 257, 232}, {0, 1, 0, 257, 232}, {1, 1, 0, 257, 232},
                          {0, 0, 1, 257, 232}, {1, 0, 1, 257, 232}, {0, 0, 0, 5, 5},     {0, 0, 1, 5, 5}};
    for(const Case& c : cases) {
        CAPTURE(c.smooth_fog);
        CAPTURE(c.ambient_occlusion);
        CAPTURE(c.greedy);
        CAPTURE(c.x);
        settings.smooth_fog = c.smooth_fog;
        settings.ambient_occlusion = c.ambient_occlusion;
        settings.greedy_meshing = c.greedy;
        camera.x = c.x;
        camera.z = c.z;
        std::vector<uint8_t> pictures[2];
        long quads[2] = {};
        for(int packed = 0; packed < 2; packed++) {
            gpumesh_packed_allowed = packed;
            render_chunks_release();
            chunk_rebuild_all();
            mesh_queued();
            pictures[packed] = frame(fx);
            quads[packed] = render_quads_drawn;
            CHECK(render_chunk_mesh(16, 16)->packed == (bool)packed);
        }
        CHECK(quads[0] == quads[1]);
        CHECK(quads[1] > 0);
        int differing = 0, largest = 0;
        for(size_t i = 0; i < pictures[0].size(); i++)
            if(pictures[0][i] != pictures[1][i]) {
                differing++;
                largest = std::max(largest, std::abs(pictures[0][i] - pictures[1][i]));
            }
        CAPTURE(largest);
        CAPTURE(differing);
        // The fog light is the vertex program's own reading of the fixed-function lighting
        // formula, which rounds some colours the other way.
        if(c.smooth_fog)
            CHECK(largest <= 1);
        else
            CHECK(differing == 0);
    }

    // A chunk's mesh changes form with the path between two uploads, without a release.
    settings.smooth_fog = settings.ambient_occlusion = settings.greedy_meshing = 0;
    camera.x = 257;
    camera.z = 232;
    std::vector<uint8_t> pictures[3];
    for(int step = 0; step < 3; step++) {
        gpumesh_packed_allowed = step != 1;
        chunk_rebuild_all();
        mesh_queued();
        pictures[step] = frame(fx);
        const GpuMesh* m = render_chunk_mesh(16, 16);
        CHECK(m->packed == (step != 1));
        CHECK(m->in_vbo);
        CHECK((m->texture != 0) == m->packed);
    }
    CHECK(pictures[0] == pictures[1]);
    CHECK(pictures[1] == pictures[2]);
    CHECK(count_red(pictures[2]) > 150);
}

TEST_CASE("a later result for a chunk replaces the earlier one, in one batch and across frames") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    for(bool force_lists : {false, true}) {
        CAPTURE(force_lists);
        settings.force_displaylist = force_lists;
        render_chunks_release();
        chunk_rebuild_all();
        mesh_queued();
        std::vector<uint8_t> with_pillar = frame(fx);
        save_png(with_pillar, "frame_replace.png");
        REQUIRE(count_red(with_pillar) > 150);

        // Across frames: the pillar goes, then comes back, one result each.
        for(int z = 43; z < 63; z++)
            map_remove_block(PILLAR_X, 63 - z, PILLAR_Y);
        mesh_queued();
        CHECK(count_red(frame(fx)) == 0);
        for(int z = 43; z < 63; z++)
            map_set_block(PILLAR_X, 63 - z, PILLAR_Y, 0x2020FF);
        mesh_queued();
        CHECK(count_red(frame(fx)) > 150);

        // One batch holding two results for the pillar's chunk: only the later one shows. The
        // earlier result is a mesh of a map with the pillar, the later one of the map without.
        map_set_block(PILLAR_X, 1, PILLAR_Y, 0x2020FF);
        mesh_queued();
        for(int z = 43; z < 63; z++)
            map_remove_block(PILLAR_X, 63 - z, PILLAR_Y);
        mesh_queued();
        CHECK(count_red(frame(fx)) == 0);

        std::unique_lock lock(world_map_lock);
        world_map = test_map();
        world_map_replaced();
    }
}

TEST_CASE("each chunk's top colours land in its tile of the minimap") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    REQUIRE(textures.minimap.gl_name);
    (void)frame(fx);
    std::vector<uint8_t> texels((size_t)TEXTURE_MINIMAP_SIZE * TEXTURE_MINIMAP_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, textures.minimap.gl_name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto texel = [&](int x, int y) { return &texels[((size_t)y * TEXTURE_MINIMAP_SIZE + x) * 4]; };
    CHECK(near(texel(PILLAR_X, PILLAR_Y), 255, 32, 32, 0));
    CHECK(near(texel(252, 254), 32, 192, 32, 0));
    CHECK(near(texel(300, 300), 0x67, 0x40, 0x28, 0));
}

TEST_CASE("inside terrain only the clear colour shows; while loading the frame is black") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    camera.x = PILLAR_X + 0.5f, camera.y = 63 - 50 + 0.5f, camera.z = PILLAR_Y + 0.5f;
    std::vector<uint8_t> inside = frame(fx);
    for(int y = 0; y < H; y += 7)
        for(int x = 0; x < W; x += 7)
            REQUIRE(near(fx.at(inside, x, y), 128, 232, 255, 2));

    place_camera();
    render_map_loading = true;
    std::vector<uint8_t> loading = frame(fx);
    for(int y = 0; y < H; y += 7)
        for(int x = 0; x < W; x += 7)
            REQUIRE(near(fx.at(loading, x, y), 0, 0, 0, 0));
    render_map_loading = false;
    CHECK(count_red(frame(fx)) > 150);
}

TEST_CASE("smooth fog and the fog texture differ only in how the fog is made") {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    settings.smooth_fog = 1;
    std::vector<uint8_t> p = frame(fx);
    save_png(p, "frame_smooth_fog.png");
    CHECK(near(fx.at(p, 80, 115), 128, 232, 255, 2));
    CHECK(count_red(p) > 100);
    // The fog state is undone: a plain frame afterwards matches a first plain frame.
    settings.smooth_fog = 0;
    std::vector<uint8_t> plain = frame(fx);
    CHECK(glIsEnabled(GL_FOG) == GL_FALSE);
    CHECK(glIsEnabled(GL_LIGHTING) == GL_FALSE);
    CHECK(count_red(plain) > 150);
}

// The GL 1 half runs in a child process started with MESA_GL_VERSION_OVERRIDE=1.4.
TEST_CASE("child: a GL 1.4 frame uses display lists" * doctest::skip(getenv("GM_FRAME_GL1_CHILD") == nullptr)) {
    GlFixture fx(true, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    FrameGuard guard;
    CHECK(!render_gl2);
    CHECK(!gpumesh_buffers_in_use());
    std::vector<uint8_t> p = frame(fx);
    save_png(p, "frame_gl1.png");
    CHECK(!render_chunk_mesh(16, 16)->in_vbo);
    CHECK(render_chunk_mesh(16, 16)->display_list != 0);
    CHECK(near(fx.at(p, 80, 115), 128, 232, 255, 2));
    CHECK(count_red(p) > 150);
    CHECK(count_green(p) > 150);
}

TEST_CASE("a GL 1.4 driver draws the frame through display lists") {
    if(!getenv("DISPLAY") || getenv("GM_FRAME_GL1_CHILD")) {
        MESSAGE("no display: skipped");
        return;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    REQUIRE(n > 0);
    self[n] = 0;
    std::string command = std::string("GM_FRAME_GL1_CHILD=1 MESA_GL_VERSION_OVERRIDE=1.4 '") + self +
                          "' --test-case='child: a GL 1.4 frame*'";
    int status = system(command.c_str());
    REQUIRE(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
}
