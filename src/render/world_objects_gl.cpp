// The objects of the world pass: debris and casings, objectives, the block outline, falling block
// groups, and the light probe that shades models by the blocks above them.
#include "core/clock.h"
#include "core/config.h"
#include "game/block_outline.h"
#include "game/camera.h"
#include "game/game_map.h"
#include "game/grenade.h"
#include "game/particle.h"
#include "game/weapon.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/camera_view.h"
#include "render/gpu_mesh.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/render.h"
#include "world/falling.h"
#include "world/map_query.h"
#include "world/world.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>


namespace {

// The 12 edges of the unit cube at (x, y, z) as 24 line vertices.
void cube_edges(int x, int y, int z, int16_t out[72]) {
    // Runs up to 72: four rounds of six points with three coordinates each, which fills the array
    // exactly.
    int n = 0;
    auto put = [&](int a, int b, int c) {
        out[n++] = (int16_t)a;
        out[n++] = (int16_t)b;
        out[n++] = (int16_t)c;
    };
    for(int i = 0; i < 4; i++) {
        // The two bits of i pick one of four parallel edges, first as x and z offsets, below as
        // height and side. For i = 3 that is the vertical edge at (x + 1, z + 1), then the two top
        // edges at z + 1 and x + 1.
        int dx = i & 1, dz = i >> 1;
        // Vertical edge, then the edges along x and z at the bottom and at the top.
        put(x + dx, y, z + dz), put(x + dx, y + 1, z + dz);
        int dy = i & 1, d = i >> 1;
        put(x, y + dy, z + d), put(x + 1, y + dy, z + d);
        put(x + d, y + dy, z), put(x + d, y + dy, z + 1);
    }
}

} // namespace

// Sets light 0 from the map's light level at one cell. This is GL state that stays until the next
// call, so the grenade and objective passes call it before each model.
void render_model_light(int x, int y, int z) {
    float l = map_light_level(x, y, z);
    const float color[4] = {l, l, l, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

// Cubes are gathered in world coordinates into one batch drawn at the end, while casings are drawn
// at once, each with its own matrix.
void world_particles_pass() {
    static Tesselator debris;
    if(debris.capacity == 0)
        tesselator_create_float(debris, false);
    tesselator_clear(debris);
    float now = (float)clock_now();
    float r2 = settings.render_distance * settings.render_distance;
    {
        // The lock covers only the walk over the particles; the batch holds its own vertices, so
        // it is drawn after the lock is released.
        auto lock = game_map.particles.lock();
        for(size_t i = 0; i < game_map.particles.count(); i++) {
            const Particle& p = game_map.particles[i];
            float dx = p.x - camera.x, dz = p.z - camera.z;
            // Compares squared horizontal distances, so height does not count and no square root
            // is needed.
            if(dx * dx + dz * dz > r2)
                continue;
            if(p.kind == PARTICLE_CUBE) {
                // Half the edge of a cube that shrinks with age: size 1 at age 0.5 gives 0.375,
                // and at age 2 it reaches 0 and the cube is skipped.
                float h = (1 - (now - p.spawn_time) * 0.5f) * p.size * 0.5f;
                if(!(h > 0))
                    continue;
                // Keeps the low three bytes of the colour and forces the top one, the alpha, to
                // full.
                tesselator_set_color(debris, (p.color & 0xFFFFFF) | 0xFF000000u);
                for(int face = 0; face < 6; face++)
                    tesselator_add_cube_face_float(debris, face, p.x - h, p.y - h, p.z - h, 2 * h);
                continue;
            }
            Kv6Model* casing = model_casing(p.kind);
            if(!casing)
                continue;
            // Falls from 1 to 0 over the first half unit of age and scales only the vertical part
            // of the direction, so the casing turns level and then stays so.
            float f = std::fmax(0.0f, 1 - (now - p.spawn_time) * 2);
            glm_mat4_identity(model_matrix);
            matrix_translate(p.x, p.y, p.z);
            matrix_point_to(p.ox, f * p.oy, p.oz);
            matrix_rotate(GLM_PI_2f, 0, 1, 0);
            matrix_upload();
            kv6_render(casing, 255);
        }
    }
    // The last casing left its own matrix behind, and the cubes already carry world coordinates.
    glm_mat4_identity(model_matrix);
    matrix_upload();
    render_tesselator_draw(debris);
}

void world_tracers_pass() {
    auto lock = game_map.tracers.lock();
    for(size_t i = 0; i < game_map.tracers.count(); i++) {
        const Tracer& t = game_map.tracers[i];
        Kv6Model* model = model_tracer(t.weapon);
        if(!model)
            continue;
        glm_mat4_identity(model_matrix);
        matrix_translate(t.position.x, t.position.y, t.position.z);
        // Points the model along its flight. The quarter turn about y comes after it, as for the
        // casings.
        matrix_point_to(t.velocity.x, t.velocity.y, t.velocity.z);
        matrix_rotate(GLM_PI_2f, 0, 1, 0);
        matrix_upload();
        kv6_render(model, 255);
    }
}

void world_grenades_pass() {
    // Two turns per clock unit. The clock is wrapped first to keep the angle small enough for a
    // float, and 3600 units are 7200 whole turns, so the wrap causes no jump.
    const float spin = glm_rad(-720.0f * (float)std::fmod(clock_now(), 3600.0));
    auto lock = game_map.grenades.lock();
    for(size_t i = 0; i < game_map.grenades.count(); i++) {
        const Grenade& g = game_map.grenades[i];
        const Vec3f& v = g.velocity;
        glm_mat4_identity(model_matrix);
        matrix_translate(g.position.x, g.position.y + (2.0f * models.grenade.zsiz + models.grenade.zpiv) * models.grenade.scale,
                         g.position.z);
        // The axis is horizontal and at right angles to the flight: a velocity of (1, 0, 0) gives
        // (0, 0, 1), a tumble along the path. A grenade almost at rest on all three axes is drawn
        // without spin.
        if(std::fabs(v.x) > 0.05f || std::fabs(v.y) > 0.05f || std::fabs(v.z) > 0.05f)
            matrix_rotate(spin, -v.z, 0, v.x);
        matrix_upload();
        render_model_light((int)g.position.x, (int)g.position.y, (int)g.position.z);
        kv6_render(&models.grenade, 0);
    }
}

void world_damage_pass() {
    if(game_map.block_damage.count() == 0)
        return;
    static Tesselator overlay;
    if(overlay.capacity == 0)
        tesselator_create(overlay, false);
    tesselator_clear(overlay);
    game_map.block_damage.for_each([&](const uint32_t& key, const BlockDamage& d) {
        WeaponCell c = block_damage_cell(key);
        // Damage becomes the opacity of a black layer: 100 gives 191 of 255.
        tesselator_set_color(overlay, tesselator_rgba(0, 0, 0, (int)(d.damage * 1.9125f)));
        for(int face : {4, 5, 0, 1, 3, 2})
            tesselator_add_box_face(overlay, face, (int16_t)c.x, (int16_t)c.y, (int16_t)c.z, 1, 1, 1);
    });
    glm_mat4_identity(model_matrix);
    matrix_upload();
    // Only pixels whose depth equals what is already stored pass, so the layer darkens just the
    // visible block faces. The blocks must be drawn before this pass, and the faces must land on
    // exactly the same depth.
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    render_tesselator_draw(overlay);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
}

void world_objectives_pass() {
    glm_mat4_identity(model_matrix);
    matrix_upload();
    // Draws one model at a wire position, with push and pop around its matrix so that each call
    // starts from the same state.
    auto draw = [](Kv6Model* model, WireVec3 w, int team) {
        // Standing on the block below the wire point.
        Vec3f g = axes_position_from_wire(w);
        float x = g.x, y = g.y + 1, z = g.z;
        // The position comes from the network; a NaN or infinity could not be converted to the
        // cell indices of the light lookup.
        if(!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            return;
        render_model_light((int)x, (int)y, (int)z);
        matrix_push();
        glm_mat4_identity(model_matrix);
        matrix_translate(x, y, z);
        matrix_upload();
        kv6_render(model, team);
        matrix_pop();
    };
    if(network_session.gamestate.gamemode == GAMEMODE_CTF) {
        const PacketCtfState& ctf = network_session.gamestate.ctf;
        // A set bit leaves that team's intel undrawn: bit 0 for team 1, bit 1 for team 2.
        if(!(ctf.intel_flags & 1))
            draw(&models.intel, ctf.team_1_intel.position, 0);
        if(!(ctf.intel_flags & 2))
            draw(&models.intel, ctf.team_2_intel.position, 1);
        // A base whose x and y are both zero or less counts as not placed; z is not looked at.
        if(ctf.team_1_base.x > 0 || ctf.team_1_base.y > 0)
            draw(&models.tent, ctf.team_1_base, 0);
        if(ctf.team_2_base.x > 0 || ctf.team_2_base.y > 0)
            draw(&models.tent, ctf.team_2_base, 1);
    } else if(network_session.gamestate.gamemode == GAMEMODE_TC) {
        // The count comes from the server's state, so it is held to the size of the territories
        // array.
        int n = std::min<int>(network_session.gamestate.tc.territory_count, PACKET_MAX_TERRITORIES);
        for(int i = 0; i < n; i++) {
            const PacketTerritory& t = network_session.gamestate.tc.territories[i];
            draw(&models.tent, t.position, t.team > 2 ? 2 : t.team);
        }
    }
}

void world_outline_pass() {
    const Player* viewed = camera_viewed_player(camera);
    if(!viewed || (viewed->tool != TOOL_BLOCK && viewed->tool != TOOL_SPADE) || (viewed->input & PLAYER_INPUT_SPRINT))
        return;
    const BlockOutline& outline = game_map.block_outline;
    // The cells are a flat list of x, y, z triples, so fewer than three numbers mean no cell at
    // all.
    if(outline.cells.size() < 3)
        return;
    size_t n = outline.cells.size() / 3;
    // The last triple is the target cell, and it alone decides whether the outline is shown.
    const int* target = &outline.cells[(n - 1) * 3];
    float dx = target[0] - camera.x, dy = target[1] - camera.y, dz = target[2] - camera.z;
    // The target's corner must be nearer than 5 blocks to the camera and above height 1. The
    // negated form also rejects a NaN distance.
    if(target[1] <= 1 || !(dx * dx + dy * dy + dz * dz < 25))
        return;
    glm_mat4_identity(model_matrix);
    matrix_upload();
    glColor3f(1, 0, 0);
    glLineWidth(1);
    // Without the depth test the lines also show through blocks in front of them.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    int16_t edges[72];
    // Walks back from the target to the first cell. The colour starts red and turns white at the
    // first k that is affordable, and nothing sets red again, so the cells beyond the player's
    // means stay red and all nearer the start are white.
    for(size_t k = n; k >= 1; k--) {
        if(render_outline_affordable((int)k, outline.blocks))
            glColor3f(1, 1, 1);
        const int* c = &outline.cells[(k - 1) * 3];
        cube_edges(c[0], c[1], c[2], edges);
        // The pointer refers to client memory, which needs no array buffer bound. glDrawArrays
        // reads it before returning, so the same array serves the next cell.
        glVertexPointer(3, GL_SHORT, 0, edges);
        glDrawArrays(GL_LINES, 0, 24);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1, 1, 1);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

void world_falling_pass() {
    auto lock = game_map.falling_groups.lock();
    if(!game_map.falling_groups.count())
        return;
    matrix_push();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for(size_t i = 0; i < game_map.falling_groups.count(); i++) {
        const FallingGroup& g = game_map.falling_groups[i];
        glm_mat4_identity(model_matrix);
        matrix_translate(g.position[0], g.position[1], g.position[2]);
        matrix_rotate(glm_rad(g.angle_x), 1, 0, 0);
        matrix_rotate(glm_rad(g.angle_y), 0, 1, 0);
        matrix_upload();
        // The group's own arrays are drawn: the group record has no place for a GPU copy.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // The first draw fills only the depth buffer. In the second, with colour on, just the
        // nearest faces pass, so a translucent group does not show its own back faces. This needs
        // a depth function that accepts equal depth.
        render_tesselator_draw(g.tesselator);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        render_tesselator_draw(g.tesselator);
    }
    glDisable(GL_BLEND);
    matrix_pop();
    // Popping restores only the matrix on our side; the upload hands it to GL again.
    matrix_upload();
}
