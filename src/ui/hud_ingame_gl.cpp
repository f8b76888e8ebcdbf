// The in-game screen's GL side: the 2D slot on the GL canvas, the HUD's own 3D models (tool bar,
// selection previews, the objective carried or near), and the connecting screen.
#include "ui/hud_ingame.h"

#include "core/clock.h"
#include "core/config.h"
#include "core/window.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_model.h"
#include "render/render.h"
#include "ui/hud.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>

namespace {

// Moves the model so that it turns about the middle of its box rather than its pivot.
void centre_on_box(const Kv6Model& m) {
    // The model's z axis runs along the world's vertical y, so zsiz and zpiv go into the second
    // argument. A model 10 wide with its pivot at 2 and a scale of 0.1 moves by -(5 - 2) * 0.1 =
    // -0.3 along x.
    matrix_translate(-(m.xsiz * 0.5f - m.xpiv) * m.scale, -(m.zsiz * 0.5f - m.zpiv) * m.scale,
                     -(m.ysiz * 0.5f - m.ypiv) * m.scale);
}

// Each call multiplies onto model_matrix, so the last one acts first on the vertices: centre the
// box, scale it, turn it about the vertical axis, then move it into place. With centre_on_box
// earlier the model would swing around its pivot. A null model draws nothing.
void draw_spinning(Kv6Model* model, float x, float y, float z, float degrees, float scale, int team) {
    if(!model)
        return;
    glm_mat4_identity(model_matrix);
    matrix_translate(x, y, z);
    matrix_rotate(glm_rad(degrees), 0, 1, 0);
    if(scale != 1)
        glm_scale_uni(model_matrix, scale);
    centre_on_box(*model);
    matrix_upload();
    kv6_render(model, team);
}

void tool_bar(const Player& lp, float now) {
    float spin = now * 57.4f;
    struct Slot {
        Kv6Model* model;
        int tool;
        bool shown;
    };
    // A slot keeps its place when its tool has run out: slot i sits at x = -2.25 + 1.5 * i, so at
    // -2.25, -0.75, 0.75 and 2.25, and a hidden one leaves a gap. The spade has no count to run
    // out of.
    const Slot slots[4] = {
        {&models.spade, TOOL_SPADE, true},
        {&models.block, TOOL_BLOCK, local_player.blocks > 0},
        {model_gun(lp.weapon), TOOL_GUN, local_player.ammo + local_player.ammo_reserve > 0},
        {&models.grenade, TOOL_GRENADE, local_player.grenades > 0},
    };
    for(int i = 0; i < 4; i++) {
        const Slot& s = slots[i];
        if(!s.shown || !s.model)
            continue;
        bool held = lp.tool == s.tool;
        // The block model is shared, so its tint is set to this player's colour right before the
        // draw, with 0..255 mapped to 0..1.
        if(s.tool == TOOL_BLOCK)
            for(int k = 0; k < 3; k++)
                models.block.tint[k] = lp.color[k] / 255.0f;
        draw_spinning(s.model, -2.25f + 1.5f * (float)i, held ? -2.0f : -1.5f, -6, spin, held ? 1.5f : 1.0f, lp.team);
    }
}

void team_previews() {
    // The angles are -67.5 and -112.5 degrees. They give an x direction of about 0.38 for the left
    // figure and -0.38 for the right one, both with z at 0.92, so the two face the viewer and turn
    // slightly towards each other.
    const float turns[2] = {-1.1780972f, -1.9634954f};
    for(int team = 0; team < 2; team++) {
        Player p;
        p.connected = 1;
        p.alive = 1;
        p.team = (uint8_t)team;
        p.tool = TOOL_GUN;
        p.weapon = 0;
        p.pos = {team == 0 ? -1.4f : 1.4f, -2, -3};
        p.eye = p.pos;
        p.orientation = {std::cos(turns[team]), 0, -std::sin(turns[team])};
        p.orientation_shown = p.orientation;
        // The preview is nobody's slot: an index no real player has in this frame's checks.
        player_render(p, local_player.id == PLAYERS_MAX - 1 ? 0 : PLAYERS_MAX - 1, p.eye.y);
    }
}

void weapon_previews(float now) {
    float spin = now * 90;
    draw_spinning(&models.semi, -1.5f, -1.25f, -3.25f, spin, 1, 2);
    draw_spinning(&models.smg, 0, -1.25f, -3.25f, spin, 1, 2);
    draw_spinning(&models.shotgun, 1.5f, -1.25f, -3.25f, spin, 1, 2);
}

// The objective near (territory control) or carried (the enemy's intel), drawn in a corner.
void objective(const Player& lp, float now) {
    Kv6Model* model = nullptr;
    int team = 2;
    if(network_session.gamestate.gamemode == GAMEMODE_TC) {
        for(int i = 0; i < network_session.gamestate.tc.territory_count && i < PACKET_MAX_TERRITORIES; i++) {
            const PacketTerritory& t = network_session.gamestate.tc.territories[i];
            Vec3f g = axes_position_from_wire(t.position);
            float dx = lp.pos.x - g.x, dy = lp.pos.y - g.y, dz = lp.pos.z - g.z;
            // The distance stays squared, so 400 means within 20 units. The first territory in
            // range is taken, even if a later one is nearer.
            if(dx * dx + dy * dy + dz * dz <= 400) {
                model = &models.tent;
                team = t.team < 2 ? t.team : 2;
                break;
            }
        }
    } else if(network_session.gamestate.gamemode == GAMEMODE_CTF && lp.team < 2) {
        const PacketCtfState& ctf = network_session.gamestate.ctf;
        // The team check above keeps this at 0 or 1. For a player of team 0 the enemy is 1, the
        // mask is 2 and the intel is team_2_intel; its carrier counts only while that bit is set.
        int enemy = 1 - lp.team;
        const PacketIntel& intel = enemy == 0 ? ctf.team_1_intel : ctf.team_2_intel;
        if((ctf.intel_flags & (1 << enemy)) && intel.carrier == local_player.id) {
            model = &models.intel;
            team = enemy;
        }
    }
    if(!model)
        return;
    int W = settings.xres, H = settings.yres;
    // Shifting the whole viewport moves the model without changing its perspective. At 800 x 600
    // it starts at (-320, 120), so the centre lands at (80, 420), near the left edge and above the
    // middle, since GL counts y from the bottom.
    glViewport((int)(-0.4f * W), (int)(0.2f * H), W, H);
    draw_spinning(model, 0, 0, -10, now * 90, 1, team);
    glViewport(0, 0, W, H);
}

} // namespace

void hud_ingame_render_2d(UiContext*, float scalex, float scaley) {
    hud_ingame_draw_2d(hud_gl_canvas(), scalex, scaley);
}

void hud_ingame_render_3d() {
    if(render_map_is_loading())
        return;
    int W = settings.xres, H = settings.yres;
    if(W <= 0 || H <= 0)
        return;
    const Player& lp = game_map.players[local_player.id];
    float now = (float)clock_now();

    // The world's view and projection are put back at the end, because everything below overwrites
    // the global matrices.
    mat4 saved_view, saved_projection;
    glm_mat4_copy(view_matrix, saved_view);
    glm_mat4_copy(projection_matrix, saved_projection);
    glm_perspective(1.2217305f, (float)W / (float)H, 0.1f, 128, projection_matrix);
    matrix_upload_projection();
    glm_mat4_identity(view_matrix);
    glEnable(GL_DEPTH_TEST);
    // Squeezing depth into the nearest twentieth keeps these models in front of the world already
    // drawn, while they still sort among themselves. The full range must return afterwards.
    glDepthRange(0, 0.05);
    const float light[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
    glm_mat4_identity(model_matrix);
    matrix_upload();
    // GL transforms a light position by the modelview matrix current at the call, so the identity
    // matrices are uploaded first. The light then stays fixed to the screen however the player
    // turns.
    const float sun[4] = {0.3f, 1, 0.6f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);

    if(camera.camera_mode == CAMERA_FIRST_PERSON && player_tool_bar_shown(lp))
        tool_bar(lp, now);
    if(selection_menu == SELECTION_TEAM)
        team_previews();
    else if(selection_menu == SELECTION_WEAPON)
        weapon_previews(now);
    objective(lp, now);

    glDepthRange(0, 1);
    glm_mat4_copy(saved_view, view_matrix);
    glm_mat4_copy(saved_projection, projection_matrix);
    matrix_upload_projection();
    glm_mat4_identity(model_matrix);
    matrix_upload();
}

void hud_connecting_frame(const char* address, const char* failure) {
    if(!window_handle)
        return;
    int W = settings.xres, H = settings.yres;
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    // glClear leaves the depth buffer untouched while depth writes are off, so they are switched
    // on first.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    matrix_setup_ortho();
    hud_connecting_draw(hud_gl_canvas(), address, failure);
    glfwSwapBuffers(window_handle);
}

