// Renders the generated soldier and tools as the player renderer poses them and keeps the picture
// as a build artefact (kv6_preview.png beside bin/) for a person to look at.
#include "gl_fixture.h"

#include "core/config.h"
#include "render/kv6.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/render.h"
#include "support/temp_config.h"

#include <lodepng.h>

#include <cglm/cglm.h>

#include <cmath>
#include <string>

namespace {

struct PreviewModels {
    Kv6Model head, torso, torsoc, arms, leg, legc, dead, intel, tent;
    Kv6Model semi, smg, shotgun, spade, block, grenade;
    Kv6Model tracer, casing_semi, casing_shotgun;
    PreviewModels() {
        struct {
            Kv6Model* m;
            const char* name;
            float scale;
        } files[] = {{&head, "playerhead", 0.1f},  {&torso, "playertorso", 0.1f}, {&torsoc, "playertorsoc", 0.1f},
                     {&arms, "playerarms", 0.1f},  {&leg, "playerleg", 0.1f},     {&legc, "playerlegc", 0.1f},
                     {&dead, "playerdead", 0.1f},  {&intel, "intel", 0.2f},       {&tent, "cp", 0.278f},
                     {&semi, "semi", 0.05f},       {&smg, "smg", 0.05f},          {&shotgun, "shotgun", 0.05f},
                     {&spade, "spade", 0.05f},     {&block, "block", 0.05f},      {&grenade, "grenade", 0.05f},
                     {&tracer, "semitracer", 0.05f}, {&casing_semi, "semicasing", 0.0125f},
                     {&casing_shotgun, "shotguncasing", 0.0125f}};
        for(auto& f : files)
            kv6_load(f.m, (std::string(GM_RUN_DIR) + "/kv6/" + f.name + ".kv6").c_str(), f.scale);
        block.colorize = true;
        block.tint[0] = 0.9f, block.tint[1] = 0.3f, block.tint[2] = 0.2f;
    }
};

// Draws with the current model matrix twice, so cube style has built before it draws.
void draw(Kv6Model* m, int team) {
    matrix_upload();
    kv6_render(m, team);
    kv6_render(m, team);
}

// The third-person placement of the player renderer, heading (dx, 0, dz), body origin o.
void soldier(PreviewModels& md, vec3 o, float dx, float dz, bool crouch, Kv6Model* tool, int team, bool intel) {
    Kv6Model* torso = crouch ? &md.torsoc : &md.torso;
    Kv6Model* leg = crouch ? &md.legc : &md.leg;
    auto place = [&] {
        glm_mat4_identity(model_matrix);
        glm_translate(model_matrix, o);
        matrix_point_to(dx, 0, dz);
        vec3 up = {0, 1, 0};
        glm_rotate(model_matrix, GLM_PI_2f, up);
    };
    place();
    draw(&md.head, team);
    place();
    draw(torso, team);
    for(int k = 0; k < 2; k++) {
        place();
        float side = (torso->xsiz * 0.1f * 0.5f - leg->xsiz * 0.1f * 0.5f) * (k == 0 ? 1 : -1);
        vec3 t = {side, -torso->zsiz * 0.1f * (crouch ? 0.6f : 1.0f), crouch ? -torso->zsiz * 0.1f * 0.75f : 0};
        glm_translate(model_matrix, t);
        draw(leg, team);
    }
    glm_mat4_identity(model_matrix);
    glm_translate(model_matrix, o);
    vec3 drop = {0, 0.1f * crouch - 0.2f, 0};
    glm_translate(model_matrix, drop);
    matrix_point_to(dx, 0, dz);
    vec3 up = {0, 1, 0};
    glm_rotate(model_matrix, GLM_PI_2f, up);
    draw(&md.arms, team);
    vec3 grip = {-0.34f, 0, 1};
    glm_translate(model_matrix, grip);
    draw(tool, team);
    if(intel) {
        glm_mat4_identity(model_matrix);
        glm_translate(model_matrix, o);
        matrix_point_to(-dz, 0, dx);
        float c = crouch ? 0.125f : 0.25f;
        vec3 t = {(torso->xsiz - md.intel.xsiz) * 0.5f * torso->scale,
                  -(c * md.intel.zsiz + torso->zpiv - torso->zsiz * 0.5f) * torso->scale,
                  (torso->ypiv + md.intel.ypiv) * torso->scale};
        glm_translate(model_matrix, t);
        glm_scale_uni(model_matrix, torso->scale / md.intel.scale);
        draw(&md.intel, team);
    }
}

void at(float x, float y, float z, float yaw_deg, float scale = 1) {
    glm_mat4_identity(model_matrix);
    vec3 p = {x, y, z};
    glm_translate(model_matrix, p);
    vec3 up = {0, 1, 0};
    glm_rotate(model_matrix, glm_rad(yaw_deg), up);
    glm_scale_uni(model_matrix, scale);
}

void shot(int w, int h, vec3 eye, vec3 target, float fov) {
    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glShadeModel(GL_FLAT);
    glClearColor(0.5f, 0.9098039f, 1.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glm_perspective(glm_rad(fov), (float)w / (float)h, 0.05f, 100.0f, projection_matrix);
    vec3 up = {0, 1, 0};
    glm_lookat(eye, target, up, view_matrix);
    matrix_upload_projection();
    glm_mat4_identity(model_matrix);
    matrix_upload();
    // As the frame sets it: a direction fixed in world space, grey light of an open sky.
    const float position[4] = {0, -1, 1, 0}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
}

bool save(const std::vector<uint8_t>& bottom_up, int w, int h, const std::string& path) {
    std::vector<uint8_t> top_down(bottom_up.size());
    for(int y = 0; y < h; y++)
        memcpy(&top_down[(size_t)y * w * 4], &bottom_up[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    return lodepng_encode32_file(path.c_str(), top_down.data(), w, h) == 0;
}

} // namespace

// One panel of the picture: a viewport with its own camera.
void panel(int col, int row, int pw, int ph, vec3 eye, vec3 target, float fov) {
    int x = col * pw, y = row * ph;
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, pw, ph);
    shot(pw, ph, eye, target, fov);
    glViewport(x, y, pw, ph);
    glDisable(GL_SCISSOR_TEST);
}

TEST_CASE("the soldiers, tools and objectives render into the preview picture") {
    constexpr int PW = 400, PH = 300, W = PW * 3, H = PH * 3;
    GlFixture fx(false, W, H);
    GL_FIXTURE_OR_SKIP(fx);
    SettingsBack settings_back;
    const char* version = (const char*)glGetString(GL_VERSION);
    render_gl2 = version && atoi(version) > 1;
    uint8_t teams[2][3];
    memcpy(teams, kv6_team_colors, sizeof(teams));
    kv6_team_colors[0][0] = 44, kv6_team_colors[0][1] = 117, kv6_team_colors[0][2] = 255;
    kv6_team_colors[1][0] = 62, kv6_team_colors[1][1] = 190, kv6_team_colors[1][2] = 52;
    PreviewModels md;
    int style = getenv("GM_KV6_PREVIEW_POINTS") ? 1 : 0;
    settings.voxlap_models = style;
    settings.yres = PH; // point sizes follow the panel's height
    glClearColor(0.5f, 0.9098039f, 1.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vec3 origin = {0, 0, 0};

    // Top left: a rifleman from the front-right.
    {
        vec3 eye = {3.2f, 0.3f, 1.6f}, target = {0, -0.8f, 0};
        panel(0, 2, PW, PH, eye, target, 45);
        soldier(md, origin, 1, 0, false, &md.semi, 0, false);
    }
    // Top middle: side view, standing with the sub-machine gun and crouching with the spade.
    {
        vec3 eye = {0.6f, -0.4f, 4.4f}, target = {0.6f, -0.9f, 0};
        panel(1, 2, PW, PH, eye, target, 45);
        vec3 a = {-0.6f, 0, 0}, b = {1.4f, -0.4f, 0};
        soldier(md, a, 1, 0, false, &md.smg, 1, false);
        soldier(md, b, 1, 0, true, &md.spade, 0, false);
    }
    // Top right: from behind, a carrier of the intel with the shotgun.
    {
        vec3 eye = {-3.0f, 0.6f, -1.8f}, target = {0, -0.8f, 0};
        panel(2, 2, PW, PH, eye, target, 45);
        soldier(md, origin, 1, 0, false, &md.shotgun, 1, true);
    }
    // Bottom left: the guns and tools side by side, seen from their right.
    {
        vec3 eye = {0.9f, 0.6f, -4.6f}, target = {0.9f, -0.1f, 0};
        panel(0, 1, PW, PH, eye, target, 40);
        Kv6Model* tools[] = {&md.semi, &md.smg, &md.shotgun, &md.spade};
        for(int i = 0; i < 4; i++) {
            at(0.9f - 0.2f, 0.75f - i * 0.45f, 0, -90);
            draw(tools[i], 0);
        }
        at(1.9f, 0.6f, 0, -60);
        draw(&md.block, 0);
        at(1.9f, 0.0f, 0, -60);
        draw(&md.grenade, 0);
        at(1.9f, -0.5f, 0, -60, 2);
        draw(&md.casing_semi, 255);
        at(2.1f, -0.5f, 0, -60, 2);
        draw(&md.casing_shotgun, 255);
        at(-0.3f, -0.9f, 0, -90);
        draw(&md.tracer, 255);
    }
    // Bottom middle: both bases and the intel.
    {
        vec3 eye = {6.5f, 3.5f, 5.0f}, target = {0, 0.5f, 0};
        panel(1, 1, PW, PH, eye, target, 45);
        at(0, 0, -2.4f, 0);
        draw(&md.tent, 0);
        at(0, 0, 2.4f, 30);
        draw(&md.tent, 1);
        at(2.5f, 0, 0, 60);
        draw(&md.intel, 1);
        at(2.0f, 0, 1.2f, 20);
        draw(&md.intel, 0);
    }
    // Bottom right: a body on the ground and a crouching soldier from the front.
    {
        vec3 eye = {3.0f, 1.4f, 1.0f}, target = {0, -1.3f, 0.3f};
        panel(2, 1, PW, PH, eye, target, 45);
        at(0.6f, -2.2f, 1.2f, 0);
        draw(&md.dead, 0);
        vec3 c = {-0.4f, -0.4f, -0.6f};
        soldier(md, c, 1, 0.3f, true, &md.semi, 1, false);
    }

    // Bottom row: what the player sees of its own arms and gun, as the first-person pass poses them.
    Kv6Model* guns[] = {&md.semi, &md.smg, &md.shotgun};
    for(int i = 0; i < 3; i++) {
        vec3 eye = {0, 0, 0}, target = {1, -0.05f, 0};
        panel(i, 0, PW, PH, eye, target, 70);
        vec3 down = {0, -0.25f, 0};
        glm_translate(projection_matrix, down);
        matrix_upload_projection();
        glm_mat4_identity(model_matrix);
        matrix_point_to(1, -0.05f, 0);
        vec3 up = {0, 1, 0};
        glm_rotate(model_matrix, GLM_PI_2f, up);
        vec3 lower = {0, -0.2f, -0.2f};
        glm_translate(model_matrix, lower);
        draw(&md.arms, i == 1);
        vec3 grip = {-0.34f, 0, 1};
        glm_translate(model_matrix, grip);
        draw(guns[i], i == 1);
    }

    std::vector<uint8_t> pixels = fx.read();
    // Every panel drew something: each has plenty of pixels that are not the sky.
    for(int p = 0; p < 9; p++) {
        int covered = 0;
        for(int y = (p / 3) * PH; y < (p / 3 + 1) * PH; y++)
            for(int x = (p % 3) * PW; x < (p % 3 + 1) * PW; x++) {
                const uint8_t* px = &pixels[((size_t)y * W + x) * 4];
                covered += !(px[0] == 128 && px[1] == 232 && px[2] == 255);
            }
        CAPTURE(p);
        CHECK(covered > PW * PH / 20);
    }
    std::string path = std::string(GM_BIN_DIR) + (style ? "/../kv6_preview_points.png" : "/../kv6_preview.png");
    CHECK(save(pixels, W, H, path));

    for(Kv6Model* m : {&md.head, &md.torso, &md.torsoc, &md.arms, &md.leg, &md.legc, &md.dead, &md.intel, &md.tent,
                       &md.semi, &md.smg, &md.shotgun, &md.spade, &md.block, &md.grenade, &md.tracer,
                       &md.casing_semi, &md.casing_shotgun})
        kv6_release(m);
    memcpy(kv6_team_colors, teams, sizeof(teams));
}
