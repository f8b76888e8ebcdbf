// Drawing a player: the body parts in the third person, the arms and tool in the first person,
// the name tag of the free camera and the dead body.
#include "core/config.h"
#include "core/clock.h"
#include "game/camera.h"
#include "net/game_state.h"
#include "net/session.h"
#include "render/camera_view.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/player_model.h"
#include "render/render.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

namespace {

// Draws at whatever model_matrix holds at the moment, so each caller places the part first.
void draw(Kv6Model* model, int team) {
    matrix_upload();
    kv6_render(model, team);
}

// Draws the name above the head, turned towards the camera and visible through walls because the
// depth test is off.
void name_tag(const Player& p, float eye_y, bool crouch) {
    // The extra byte ends a name that fills its whole field without a terminator.
    char name[sizeof(p.name) + 1];
    memcpy(name, p.name, sizeof(p.name));
    name[sizeof(p.name)] = 0;
    matrix_push();
    matrix_translate(p.pos.x, eye_y + (crouch ? 1.05f : 1.1f) + 1.25f, p.pos.z);
    // The camera angles are in radians: they become degrees for the offsets and glm_rad turns them
    // back. A polar angle of 90 degrees gives no tilt.
    matrix_rotate(glm_rad(camera.azimuth / 3.1415f * 180 + 180), 0, 1, 0);
    matrix_rotate(glm_rad(-camera.polar / 3.1415f * 180 + 90), 1, 0, 0);
    // The factor is 1/92, so text of size 64 comes out about 0.7 world units high.
    glm_scale_uni(model_matrix, 0.010869565f);
    matrix_upload();
    float color[3] = {1, 1, 1};
    if(p.team < 2)
        for(int i = 0; i < 3; i++)
            color[i] = kv6_team_colors[p.team][i] / 255.0f;
    glColor3f(color[0], color[1], color[2]);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_DEPTH_TEST);
    // Seen from behind the text's quads face away.
    GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    // font_type is shared by all text drawing, so the caller's font is put back afterwards.
    int type = font_type;
    font_type = FONT_NORMAL;
    font_draw_text(name, -font_text_width(name, 64) / 2, 0, 64);
    font_type = type;
    if(culling)
        glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glColor3f(1, 1, 1);
    matrix_pop();
}

} // namespace

// Works on a pushed model_matrix reset to identity, so every way out has to pop it. The order
// matters at the end: the tool is placed relative to the arms' matrix.
void player_render(const Player& p, int index, float eye_y) {
    double now = clock_now();
    bool local = index == local_player.id;
    bool crouch = p.input & PLAYER_INPUT_CROUCH;

    // Sets light 0 for the fixed-function drawing that follows; the point shader has its own light
    // direction and does not read it.
    render_model_light((int)p.pos.x, (int)p.pos.y, (int)p.pos.z);
    matrix_push();
    glm_mat4_identity(model_matrix);

    if(camera.camera_mode == CAMERA_FREE && !camera.follow_eyes && p.team != TEAM_SPECTATOR)
        name_tag(p, eye_y, crouch);

    Vec3f d = player_head_direction(p);
    if(!p.alive) {
        if(!(local && camera.camera_mode == CAMERA_FALLING)) {
            matrix_translate(p.pos.x, p.pos.y + 0.25f, p.pos.z);
            // The vertical part of the look direction is dropped so that the body lies level.
            matrix_point_to(d.x, 0, d.z);
            matrix_rotate(GLM_PI_2f, 0, 1, 0);
            // A body low down and not rising bobs: sin - 1 runs from -2 to 0, so it sinks by up to
            // 0.2 and returns about every 4.2 seconds.
            if(p.velocity.y < 0.05f && p.pos.y < 1.5f)
                matrix_translate(0, ((float)std::sin(now * 1.5) - 1) * 0.1f, 0);
            draw(&models.playerdead, p.team);
        }
        matrix_pop();
        return;
    }

    // Compared by address, so `p` must be the player object itself; a copy would be drawn in third
    // person. The viewed player may be someone other than the local one, which is why local_view
    // is separate.
    bool first_person = camera_viewed_player(camera) == &p;
    bool local_view = local && camera.camera_mode == CAMERA_FIRST_PERSON;
    float h = player_body_height(p, local);
    float bx = p.eye.x, by = eye_y + h, bz = p.eye.z;
    Kv6Model* torso = crouch ? &models.playertorsoc : &models.playertorso;
    Kv6Model* leg = crouch ? &models.playerlegc : &models.playerleg;

    Kv6Model* head = &models.playerhead;
    PlayerBodyShape shape;
    shape.head_scale = head->scale;
    shape.head_pivot_z = head->zpiv;
    shape.torso_size_x = (float)torso->xsiz;
    shape.torso_size_z = (float)torso->zsiz;
    shape.leg_size_x = (float)leg->xsiz;
    // The pose is computed from the eye position, so a copy carries the height to draw at while
    // the real player stays unchanged.
    Player placed = p;
    placed.eye.y = eye_y;
    PlayerBodyPose pose;
    player_body_pose(placed, now, h, shape, &pose);

    if(!first_person) {
        glm_mat4_copy(pose.head, model_matrix);
        draw(head, p.team);

        glm_mat4_copy(pose.torso, model_matrix);
        draw(torso, p.team);

        if(network_session.gamestate.gamemode == GAMEMODE_CTF) {
            const PacketCtfState& ctf = network_session.gamestate.ctf;
            for(int team = 0; team < 2; team++) {
                const PacketIntel& intel = team == 0 ? ctf.team_1_intel : ctf.team_2_intel;
                // Bit 0 stands for team 0's intel and bit 1 for team 1's. The carrier counts only
                // when the bit is set: flags of 2 mean that only team 1's intel can be on a back.
                if(!(ctf.intel_flags & (1 << team)) || intel.carrier != index)
                    continue;
                Kv6Model* i = &models.intel;
                float ts = torso->scale;
                glm_mat4_identity(model_matrix);
                matrix_translate(bx, by, bz);
                // The look direction turned a quarter in the horizontal plane: (1, 0, 0) becomes
                // (0, 0, 1).
                matrix_point_to(-d.z, 0, d.x);
                matrix_translate((torso->xsiz - i->xsiz) * 0.5f * ts,
                          -((crouch ? 0.125f : 0.25f) * i->zsiz + torso->zpiv - torso->zsiz * 0.5f) * ts,
                          (torso->ypiv + i->ypiv) * ts);
                // Cancels the intel's own scale so its voxels match the torso's: with 0.1 and 0.2
                // the factor is 0.5, and drawing at 0.2 gives 0.1 again.
                if(i->scale > 0)
                    glm_scale_uni(model_matrix, ts / i->scale);
                if(crouch)
                    matrix_rotate(-GLM_PI_4f, 1, 0, 0);
                draw(i, team);
            }
        }

        for(int k = 0; k < 2; k++) {
            glm_mat4_copy(pose.legs[k], model_matrix);
            draw(leg, p.team);
        }
    }

    // Arms and tool, placed as the game places them.
    float swing = 0, turn = 0;
    // Needed even when the arms are hidden, since the tool's placement starts from this matrix.
    player_arms_place(p, index, first_person, now, eye_y, model_matrix);
    if(!first_person || settings.show_player_arms)
        draw(&models.playerarms, p.team);

    player_tool_place(model_matrix, model_matrix);
    if(first_person && p.tool == TOOL_SPADE && now - p.use_time >= 0.5) {
        player_tool_angles(p, local_view, now, &swing, &turn);
        // The two translations make the spade turn about a point `lift` along y instead of its
        // pivot. With zpiv 10 and zsiz 30 that point lies 1 unit below.
        float lift = (models.spade.zpiv - models.spade.zsiz) * 0.05f;
        matrix_translate(0, lift, 0);
        matrix_rotate(glm_rad(swing), 1, 0, 0);
        matrix_rotate(glm_rad(turn), 0, 1, 0);
        matrix_translate(0, -lift, 0);
    }
    switch(p.tool) {
        case TOOL_SPADE: draw(&models.spade, p.team); break;
        case TOOL_BLOCK:
            // All players share the one block model, so the tint is set anew before each draw.
            for(int i = 0; i < 3; i++)
                models.block.tint[i] = p.color[i] / 255.0f;
            draw(&models.block, p.team);
            break;
        case TOOL_GUN:
            // The gun is hidden only from the viewer's own eyes while the secondary input is on;
            // others still see it.
            if(!(first_person && (p.weapon_input & PLAYER_WEAPON_SECONDARY)))
                draw(model_gun(p.weapon), p.team);
            break;
        case TOOL_GRENADE: draw(&models.grenade, p.team); break;
        default: break;
    }

    matrix_pop();
}
