/*
 * Sets up GL state and draws the world part of a frame. render_frame_begin chooses the clear
 * colour that the later clears use; render_world then clears, builds the camera matrices and runs
 * the drawing passes between fog_begin and fog_end. The passes share the global matrices and their
 * small stack, so upload_identity resets the model matrix between them. settings.smooth_fog
 * selects one of two fogs: a gradient texture on unit 1, or a spotlight for the chunks with GL fog
 * added for what follows them.
 */
#include "render/render.h"

#include "core/clock.h"
#include "core/config.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/player.h"
#include "net/game_state.h"
#include "net/map_transfer.h"
#include "net/session.h"
#include "render/camera_view.h"
#include "render/kv6.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_model.h"
#include "render/texture.h"
#include "world/map_query.h"

#include <GL/glew.h>

// While this is false, gpumesh_buffers_in_use answers no and meshes are kept in display lists.
bool render_gl2 = false;
bool render_map_loading = false;
// True only while render_world runs its passes, from after fog_begin until after fog_end; a frame
// that stops early for a loading map never sets it.
bool render_world_active = false;

// Back faces are culled and counter-clockwise is the front, so geometry must be wound that way to
// show. GL_LEQUAL lets a surface drawn again at exactly the same depth replace the first one.
void render_init_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

bool render_map_is_loading() {
    return render_map_loading || network_session.map_transfer.loading;
}

namespace {

// Leaves the view matrix alone as the GL model-view matrix, so coordinates that follow are world
// coordinates.
void upload_identity() {
    glm_mat4_identity(model_matrix);
    matrix_upload();
}

// Texture unit 1 needs the multitexture entry point, which a plain GL 1.1 driver lacks.
bool fog_texture_usable() {
    return glActiveTexture != nullptr && textures.gradient.gl_name != 0;
}

// Needs the view matrix alone to be loaded, because GL transforms eye planes and light positions
// by the model-view matrix at the time of the call. fog_end reads the same setting to undo this,
// so smooth_fog must not change in between.
void fog_begin() {
    const float* fog = network_session.fog_color;
    // A distance of zero or less becomes 1, which keeps the divisions by 2 * r below valid.
    float r = settings.render_distance > 0 ? settings.render_distance : 1;
    if(!settings.smooth_fog) {
        if(!fog_texture_usable())
            return;
        glActiveTexture(GL_TEXTURE1);
        glEnable(GL_TEXTURE_2D);
        const float env[4] = {fog[0], fog[1], fog[2], 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
        // GL_BLEND mixes from the fragment's colour to the environment colour by the texel: 0
        // keeps the fragment, 1 gives pure fog.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, textures.gradient.gl_name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Eye planes given under the view matrix alone stay fixed in world space.
        const float t_plane[4] = {1 / (2 * r), 0, 0, 0.5f - camera.x / (2 * r)};
        // The planes map the square of half-width r around the camera to 0..1. With r = 128 and
        // camera.x = 200 the offset is 0.5 - 200/256 = -0.28125, so x = 200 gives 0.5, x = 328
        // gives 1 and x = 72 gives 0. Clamping repeats the edge texel beyond that.
        const float s_plane[4] = {0, 0, 1 / (2 * r), 0.5f - camera.z / (2 * r)};
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
        glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    matrix_push();
    upload_identity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT1);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    const float ambient[4] = {fog[0], fog[1], fog[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // The light hangs 4 * r above height 0, straight over the camera, and points down. The cutoff
    // angle has a tangent of about 0.261, so at height 0 the cone's radius is about 1.04 * r: for
    // r = 128, a light at 512 and a circle of about 134.
    const float position[4] = {camera.x, 4 * r, camera.z, 1};
    const float direction[3] = {0, -1, 0};
    const float white[4] = {1, 1, 1, 1};
    // At the centre of the cone this negative ambient cancels the scene ambient set above, leaving
    // the lit vertex colour. Towards the rim the spot exponent fades both light terms, and outside
    // the cone only the fog-coloured ambient remains.
    const float negative[4] = {-fog[0], -fog[1], -fog[2], 1};
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT1, GL_AMBIENT, negative);
    glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.630445f);
    glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128);
    // Current normal for vertices that bring none: straight up, facing the light.
    glNormal3f(0, 1, 0);
    matrix_pop();
    matrix_upload();
}

void fog_end() {
    if(!settings.smooth_fog) {
        if(!fog_texture_usable())
            return;
        // Unit 1 goes back to modulate with texturing off, and unit 0 is made active again because
        // later texture calls act on the active unit.
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        return;
    }
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHTING);
    // These are GL's default values for the scene ambient.
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

// Arms and tool of a player seen through its own eyes, drawn over the world, a little lower.
void view_model_pass(const Player& p, int index, float eye_y) {
    // A tool being raised is not shown yet.
    if(clock_now() - p.tool_time < PLAYER_TOOL_RAISE_SECONDS)
        return;
    // Squeezes the model into the nearest twentieth of the depth range, so a depth of 0.9 is
    // stored as 0.045 and walls close to the camera do not cut into the arms.
    glDepthRange(0, 0.05);
    matrix_push_projection();
    vec3 down = {0, -0.25f, 0};
    // Multiplying the projection on the right applies the shift in eye space, so the model sits
    // 0.25 lower on screen whichever way the camera looks.
    glm_translate(projection_matrix, down);
    matrix_upload_projection();
    player_render(p, index, eye_y);
    matrix_pop_projection();
    matrix_upload_projection();
    glDepthRange(0, 1);
}

void local_player_pass(bool draw_model) {
    const Player& lp = game_map.players[local_player.id];
    // A tool being raised is not shown yet.
    if(clock_now() - lp.tool_time < PLAYER_TOOL_RAISE_SECONDS)
        return;
    if(!draw_model)
        return;
    if(camera.camera_mode == CAMERA_FIRST_PERSON) {
        view_model_pass(lp, local_player.id, local_player.eye_shown);
        return;
    }
    // Outside first person the depth range stays full, so the world can hide the model.
    matrix_push_projection();
    vec3 down = {0, -0.25f, 0};
    glm_translate(projection_matrix, down);
    matrix_upload_projection();
    player_render(lp, local_player.id, local_player.eye_shown);
    matrix_pop_projection();
    matrix_upload_projection();
}

void players_pass() {
    matrix_upload_projection();
    upload_identity();
    // The distance check below is horizontal and squared: a render distance of 128 gives a reach
    // of 130, and dx * dx + dz * dz may be at most 16900.
    float reach = settings.render_distance + 2;
    // Seen through a player's eyes, that player's own body would fill the view.
    const Player* viewed = camera_viewed_player(camera);
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const Player& p = game_map.players[i];
        // The local player is skipped because local_player_pass draws it.
        if(!p.connected || p.team == TEAM_SPECTATOR || i == local_player.id)
            continue;
        // Watched through its eyes, a player shows its arms and tool as the local player does.
        if(&p == viewed) {
            if(p.alive)
                view_model_pass(p, i, p.eye.y);
            upload_identity();
            continue;
        }
        float dx = p.pos.x - camera.x, dz = p.pos.z - camera.z;
        if(camera_box_visible(p.pos.x, p.pos.y, p.pos.z, 1, 2) && dx * dx + dz * dz <= reach * reach) {
            player_render(p, i, p.eye.y);
            // Drawing a player may leave its own placement loaded, so the next one starts from
            // identity again.
            upload_identity();
        }
    }
}

} // namespace

// Finished chunk meshes are applied even while a map loads; in that case the frame ends after the
// clear and the camera set-up.
void render_world(bool draw_local_player) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0, 1);

    // Static so that the vector keeps its allocation from frame to frame.
    static std::vector<ChunkResult> results;
    results.clear();
    (void)chunk_take_results(results);
    if(!results.empty())
        render_apply_chunk_results(results);

    // glClear obeys the depth mask, so depth writes must be on before it.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    camera_setup_projection();
    camera_build_view();
    upload_identity();
    // With w = 0 this is a direction, not a place. It is given after the view matrix is loaded,
    // which keeps it fixed in the world as the camera turns.
    const float sun[4] = {0, -1, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    camera_frustum_update();

    if(render_map_is_loading())
        return;

    fog_begin();
    render_world_active = true;
    model_world_pass = true;
    for(int i = 0; i < 3; i++)
        model_fog_color[i] = network_session.fog_color[i];

    // Smooth shading interpolates the differing corner colours of ambient occlusion; without it
    // one colour per face is enough.
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    upload_identity();
    chunk_draw_visible();
    // GL fog starts only after the chunks, which already have the spotlight's fade. The share of
    // an object's own colour is exp(-(0.015 * d)^2): about 0.40 at distance 64 and 0.025 at 128.
    if(settings.smooth_fog) {
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, 0.015f);
        const float fog[4] = {network_session.fog_color[0], network_session.fog_color[1], network_session.fog_color[2], 1};
        glFogfv(GL_FOG_COLOR, fog);
        glEnable(GL_FOG);
    }
    glShadeModel(GL_FLAT);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    upload_identity();
    world_particles_pass();
    upload_identity();
    world_tracers_pass();
    world_grenades_pass();
    upload_identity();
    world_damage_pass();
    upload_identity();
    world_objectives_pass();

    world_outline_pass();
    local_player_pass(draw_local_player);
    players_pass();
    upload_identity();
    world_falling_pass();

    // The terrain test follows the passes so that its clear also wipes the players and tools
    // already drawn.
    upload_identity();
    // Inside terrain the camera sees only the clear colour.
    if(map_block_solid((int)camera.x, (int)camera.z, axes_wire_z_from_height((int)camera.y)))
        glClear(GL_COLOR_BUFFER_BIT);
    fog_end();
    render_world_active = false;
    model_world_pass = false;
    if(settings.smooth_fog)
        glDisable(GL_FOG);
}

void render_frame_begin() {
    if(render_map_is_loading())
        glClearColor(0, 0, 0, 1);
    else
        glClearColor(network_session.fog_color[0], network_session.fog_color[1], network_session.fog_color[2], 1);
}

// The depth mask is turned on first, as a masked depth buffer would not be cleared.
void render_clear() {
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void render_begin_2d() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrix_setup_ortho();
}

// Only multisampling is restored. The depth test stays off until render_world enables it again.
void render_end_2d() {
    if(settings.multisamples > 0)
        glEnable(GL_MULTISAMPLE);
}
