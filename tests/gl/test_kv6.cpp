// KV6 models drawn through llvmpipe: team colours, tint, both buffer modes, both styles, the
// point shader's fallback and a GL 1 driver.
#include "gl_fixture.h"

#include "core/config.h"
#include "render/kv6.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/model_shader.h"
#include "render/render.h"
#include "support/temp_config.h"

#include <lodepng.h>

#include <cglm/cglm.h>

#include <cstring>
#include <string>
#include <sys/wait.h>

namespace {

// The coverage thresholds in the tests below are pixel counts at this size, out of 96 x 96 = 9216.
// A smaller picture would need lower ones.
constexpr int W = 96, H = 96;

// Puts back the globals a test overwrites, so the order of the tests does not matter. A test that
// leaves early for want of GL 2 does so before making one, having changed nothing yet.
struct StyleGuard {
    SettingsBack settings_back;
    uint8_t teams[2][3];
    bool gl2 = render_gl2;
    StyleGuard() { memcpy(teams, kv6_team_colors, sizeof(teams)); }
    ~StyleGuard() {
        memcpy(kv6_team_colors, teams, sizeof(teams));
        render_gl2 = gl2;
        model_program = -1; // it goes with the test's context
    }
};

bool context_is_gl2() {
    const char* v = (const char*)glGetString(GL_VERSION);
    // atoi stops at the dot: "1.4 Mesa" gives 1 and fails, "4.5" gives 4 and passes. A null
    // version, as without a current context, counts as not GL 2.
    return v && atoi(v) > 1;
}

// Camera at `eye` looking at `target`, light 0 from the front-left above, a grey clear.
void setup_view(int w, int h, vec3 eye, vec3 target, float fov_deg = 40) {
    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glShadeModel(GL_FLAT);
    // 0.25 * 255 = 63.75 is stored as 64, the value stats() and the buffer comparison take for
    // background. Change them together.
    glClearColor(0.25f, 0.25f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glm_perspective(glm_rad(fov_deg), (float)w / (float)h, 0.1f, 100.0f, projection_matrix);
    vec3 up = {0, 1, 0};
    glm_lookat(eye, target, up, view_matrix);
    glm_mat4_identity(model_matrix);
    matrix_upload_projection();
    matrix_upload();
    // A fourth component of 0 makes the light directional. GL transforms the position by the
    // modelview matrix current at the call, so this must follow matrix_upload() with an identity
    // model matrix, or the light would turn with the model.
    const float position[4] = {0.3f, 1.0f, 0.6f, 0}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
}

// Draws the model at the origin twice: the first cube-style call only builds.
void draw_twice(Kv6Model* m, int team) {
    glm_mat4_identity(model_matrix);
    matrix_upload();
    kv6_render(m, team);
    kv6_render(m, team);
}

// A solid box of one colour, pivot at its centre, unit scale.
Kv6Model box_model(int n, uint32_t rgb) {
    Kv6Grid g = kv6_grid_create(n, n, n);
    for(int x = 0; x < n; x++)
        for(int y = 0; y < n; y++)
            for(int h = 0; h < n; h++)
                g.set(x, y, h, rgb);
    // With n = 4 the pivot is (2, 2, 2) and the scale 0.25, so the box spans -0.5 to 0.5 on each
    // axis. Any n gives the same size on screen, and one view and threshold serve them all. The
    // caller releases the model.
    return kv6_from_grid(g, n * 0.5f, n * 0.5f, n * 0.5f, 1.0f / n);
}

struct PixelStats {
    int covered = 0; // pixels that differ from the clear colour
    int max_r = 0, max_g = 0, max_b = 0;
};

// Reads four bytes per pixel and ignores alpha. The maxima stay 0 when nothing was drawn, so a
// check that a channel is 0 means something only beside a check on covered.
PixelStats stats(const std::vector<uint8_t>& p) {
    PixelStats s;
    for(size_t i = 0; i < p.size(); i += 4) {
        if(p[i] == 64 && p[i + 1] == 64 && p[i + 2] == 64)
            continue;
        s.covered++;
        s.max_r = std::max(s.max_r, (int)p[i]);
        s.max_g = std::max(s.max_g, (int)p[i + 1]);
        s.max_b = std::max(s.max_b, (int)p[i + 2]);
    }
    return s;
}

void view_box(int w, int h) {
    // Off all three axes, so three faces show. From about 3 units away at 40 degrees the unit box
    // covers roughly 3000 pixels, well above the 300 and 500 asked for.
    vec3 eye = {1.6f, 1.3f, 2.2f}, target = {0, 0, 0};
    setup_view(w, h, eye, target);
}

} // namespace

TEST_CASE("team voxels take the team colour; team 255 draws them black") {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    StyleGuard guard;
    render_gl2 = context_is_gl2();
    settings.voxlap_models = 0;
    kv6_team_colors[0][0] = 255, kv6_team_colors[0][1] = 0, kv6_team_colors[0][2] = 0;
    kv6_team_colors[1][0] = 0, kv6_team_colors[1][1] = 0, kv6_team_colors[1][2] = 255;
    // Black, 0x000000, is the voxel colour that is replaced by the team's.
    Kv6Model team_box = box_model(4, 0x000000);

    // Team 2 lies past the two rows of kv6_team_colors and is expected black, just like 255.
    struct Case {
        int team;
        bool red, blue;
    } cases[] = {{0, true, false}, {1, false, true}, {255, false, false}, {2, false, false}};
    for(const Case& c : cases) {
        CAPTURE(c.team);
        view_box(W, H);
        // The box is not released between cases, so this also shows that the colour follows the
        // team passed in and is not fixed by the first draw.
        draw_twice(&team_box, c.team);
        PixelStats s = stats(fx.read());
        CHECK(s.covered > 500);
        // Comparing the two truth values tests presence and absence at once: team 0 must exceed 60
        // in red, the others must not.
        CHECK((s.max_r > 60) == c.red);
        CHECK((s.max_b > 60) == c.blue);
        CHECK(s.max_g == 0);
        if(!c.red && !c.blue)
            CHECK(s.max_r + s.max_b == 0); // pure black
    }
    // Released while fx, declared first and so destroyed last, still exists.
    kv6_release(&team_box);
}

TEST_CASE("a colorize model is drawn in its tint, its team voxels in the team colour") {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    StyleGuard guard;
    render_gl2 = context_is_gl2();
    kv6_team_colors[1][0] = 0, kv6_team_colors[1][1] = 0, kv6_team_colors[1][2] = 255;
    // A grey box whose left half is team-coloured.
    Kv6Grid g = kv6_grid_create(4, 4, 4);
    for(int x = 0; x < 4; x++)
        for(int y = 0; y < 4; y++)
            for(int h = 0; h < 4; h++)
                g.set(x, y, h, x < 2 ? 0x000000 : 0x808080);
    Kv6Model m = kv6_from_grid(g, 2, 2, 2, 0.25f);
    m.colorize = true;
    for(int style : {0, 1}) {
        CAPTURE(style);
        settings.voxlap_models = style;
        for(int tint = 0; tint < 3; tint++) {
            CAPTURE(tint);
            // One channel is 1 and the others 0, so the grey half keeps only that channel: tint 0
            // shows red beside the blue team half.
            m.tint[0] = tint == 0, m.tint[1] = tint == 1, m.tint[2] = tint == 2;
            view_box(W, H);
            draw_twice(&m, 1);
            PixelStats s = stats(fx.read());
            CHECK(s.covered > 300);
            CHECK((s.max_r > 60) == (tint == 0));
            CHECK((s.max_g > 60) == (tint == 1));
            CHECK(s.max_b > 60); // blue tint or the team half
        }
        // Released per style but not per tint: each style builds afresh, while a new tint must
        // show on a model already drawn. The voxels outlive the release, since the next style
        // draws the same model.
        kv6_release(&m);
    }
}

TEST_CASE("display lists and vertex buffers give the same pixels") {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    if(!context_is_gl2()) {
        MESSAGE("no vertex buffers on this context: skipped");
        return;
    }
    StyleGuard guard;
    render_gl2 = true;
    Kv6Model rifle;
    kv6_load(&rifle, GM_RUN_DIR "/kv6/semi.kv6", 0.05f);
    // A model that failed to load would give two empty pictures, which agree with each other.
    REQUIRE(rifle.voxel_count > 0);
    for(int style : {0, 1}) {
        CAPTURE(style);
        settings.voxlap_models = style;
        std::vector<uint8_t> shots[2];
        for(int vbo = 0; vbo < 2; vbo++) {
            // Set before the first draw, which builds the mesh: shots[0] comes from the display
            // list, shots[1] from the vertex buffer.
            settings.force_displaylist = !vbo;
            vec3 eye = {1.4f, 0.5f, 0.6f}, target = {0, 0, 0.2f};
            setup_view(W, H, eye, target);
            draw_twice(&rifle, 0);
            // Proves the intended path was taken; otherwise the comparison could match one mode
            // with itself.
            CHECK(rifle.mesh.in_vbo == (bool)vbo);
            shots[vbo] = fx.read();
            // Without this the second round would find the model already built in the other mode.
            kv6_release(&rifle);
            CHECK(!rifle.built);
            CHECK(rifle.mesh.display_list == 0);
            CHECK(rifle.mesh.vbo == 0);
        }
        CHECK(stats(shots[0]).covered > 200);
        // The same pixels are covered, and colours agree to the last bit of precision: Mesa turns
        // byte normals into floats by a different rule when it compiles a display list.
        REQUIRE(shots[0].size() == shots[1].size());
        int worst = 0, coverage_changes = 0;
        for(size_t i = 0; i < shots[0].size(); i += 4) {
            bool sky0 = shots[0][i] == 64 && shots[0][i + 1] == 64 && shots[0][i + 2] == 64;
            bool sky1 = shots[1][i] == 64 && shots[1][i + 1] == 64 && shots[1][i + 2] == 64;
            // Counted apart from the colour difference: a pixel of 64 against 65 is within the
            // tolerance of 1, yet may mean a pixel covered in one picture only.
            coverage_changes += sky0 != sky1;
            for(int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(shots[0][i + c] - shots[1][i + c]));
        }
        CHECK(coverage_changes == 0);
        CHECK(worst <= 1);
    }
}

TEST_CASE("cube style builds on the first call and draws from the second") {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    StyleGuard guard;
    render_gl2 = context_is_gl2();
    settings.voxlap_models = 0;
    Kv6Model m = box_model(3, 0xC08040);
    view_box(W, H);
    // A single call, not draw_twice(), so that the state between building and drawing can be seen.
    // The picture is not cleared before the second call.
    kv6_render(&m, 0);
    CHECK(m.built);
    CHECK(stats(fx.read()).covered == 0);
    kv6_render(&m, 0);
    CHECK(stats(fx.read()).covered > 500);
    kv6_render(nullptr, 0); // ignored
    kv6_release(&m);
}

TEST_CASE("points fall back to the fixed-function path when the shader cannot be made") {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    if(!context_is_gl2()) {
        MESSAGE("no shaders on this context: skipped");
        return;
    }
    StyleGuard guard;
    render_gl2 = true;
    settings.voxlap_models = 1;
    int saved_program = model_program;
    Kv6Model m = box_model(4, 0xC08040);

    // Broken source: logged, no program, and the points still draw with fixed-function lighting.
    int broken = model_program_create("void main(void) { this is not glsl }", MODEL_FRAGMENT_SHADER);
    CHECK(broken == 0);
    // Stored by hand so that the draws below run with no program.
    model_program = broken;
    view_box(W, H);
    draw_twice(&m, 0);
    PixelStats fallback = stats(fx.read());
    CHECK(fallback.covered > 300);
    CHECK(fallback.max_r > 60);
    // Released so that the shader half starts from an unbuilt model, as the fallback half did.
    kv6_release(&m);

    int linked = model_program_create(MODEL_VERTEX_SHADER, MODEL_FRAGMENT_SHADER);
    CHECK(linked > 0);
    model_program = linked;
    view_box(W, H);
    draw_twice(&m, 0);
    PixelStats shaded = stats(fx.read());
    CHECK(shaded.covered > 300);
    CHECK(shaded.max_r > 60);
    kv6_release(&m);
    glDeleteProgram((GLuint)linked);
    // The global must not keep the name of the program just deleted.
    model_program = saved_program;
}

// The GL 1 half runs in a child process started with MESA_GL_VERSION_OVERRIDE=1.4.
TEST_CASE("child: a GL 1.4 context takes the display-list and fixed-function paths" *
          doctest::skip(getenv("GM_KV6_GL1_CHILD") == nullptr)) {
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    StyleGuard guard;
    const char* version = (const char*)glGetString(GL_VERSION);
    REQUIRE(version);
    CHECK(strncmp(version, "1.4", 3) == 0);
    render_gl2 = context_is_gl2();
    CHECK(!render_gl2);
    // All team voxels, with team 0 set to green: green without red shows that team colours work
    // without shaders too.
    Kv6Model m = box_model(4, 0x000000);
    kv6_team_colors[0][0] = 0, kv6_team_colors[0][1] = 255, kv6_team_colors[0][2] = 0;
    for(int style : {0, 1}) {
        CAPTURE(style);
        settings.voxlap_models = style;
        int before = model_program;
        view_box(W, H);
        draw_twice(&m, 0);
        // Buffer objects entered core GL in 1.5, so a 1.4 context has to use the list.
        CHECK(!m.mesh.in_vbo);
        CHECK(m.mesh.display_list != 0);
        CHECK(model_program == before); // no shader on GL 1
        PixelStats s = stats(fx.read());
        CHECK(s.covered > 300);
        CHECK(s.max_g > 60);
        CHECK(s.max_r == 0);
        kv6_release(&m);
    }
}

TEST_CASE("a GL 1.4 driver draws models in both styles") {
    // The second condition keeps the child from starting a child of its own.
    if(!getenv("DISPLAY") || getenv("GM_KV6_GL1_CHILD")) {
        MESSAGE("no display: skipped");
        return;
    }
    char self[4096];
    // readlink adds no terminator, hence the byte held back here and the zero written at n. It
    // returns -1 on failure, which the REQUIRE catches before self[n] is touched.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    REQUIRE(n > 0);
    self[n] = 0;
    // The variables are set for the child alone, so this process keeps its own GL version. The
    // first lifts the skip on the child test, and the quotes keep a path with spaces whole.
    std::string command = std::string("GM_KV6_GL1_CHILD=1 MESA_GL_VERSION_OVERRIDE=1.4 '") + self +
              "' --test-case='child: a GL 1.4 context*'";
    int status = system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit. The child's doctest run exits with 0
    // when no check failed.
    REQUIRE(WIFEXITED(status));
    CHECK(WEXITSTATUS(status) == 0);
}
