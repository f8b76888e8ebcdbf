/*
 * Draws voxel models in one of two styles, lit quads or points, picked on each draw by
 * settings.voxlap_models. A draw that finds `built` clear first fills two GPU meshes, one for
 * ordinary voxels and one for team-coloured ones. `built` does not record the style, so models
 * have to be released when a setting that shapes their meshes changes. Placement comes from the
 * shared model_matrix, which the caller sets beforehand. Points use a shader when one could be
 * made and fixed-function lighting otherwise.
 */
#include "render/model.h"
#include "render/model_shader.h"

#include "core/config.h"
#include "core/folders.h"
#include "core/log.h"
#include "game/camera.h"
#include "render/matrix.h"
#include "render/render.h"
#include "render/texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

Models models;

// The list has to stay at MODEL_FILE_COUNT entries: a longer one does not compile, and a shorter
// one leaves entries with a null model that the loops below would dereference. The scale is world
// units per voxel, so a casing voxel at 0.0125 is a quarter the size of a gun voxel at 0.05.
const ModelFile model_files[MODEL_FILE_COUNT] = {
    {"kv6/playerdead.kv6", &models.playerdead, 0.1f, 0},
    {"kv6/playerhead.kv6", &models.playerhead, 0.1f, 1.2f},
    {"kv6/playertorso.kv6", &models.playertorso, 0.1f, 1.8f},
    {"kv6/playertorsoc.kv6", &models.playertorsoc, 0.1f, 1.6f},
    {"kv6/playerarms.kv6", &models.playerarms, 0.1f, 2.0f},
    {"kv6/playerleg.kv6", &models.playerleg, 0.1f, 2.0f},
    {"kv6/playerlegc.kv6", &models.playerlegc, 0.1f, 1.6f},
    {"kv6/intel.kv6", &models.intel, 0.2f, 0},
    {"kv6/cp.kv6", &models.tent, 0.278f, 0},
    {"kv6/semi.kv6", &models.semi, 0.05f, 2.25f},
    {"kv6/smg.kv6", &models.smg, 0.05f, 2.25f},
    {"kv6/shotgun.kv6", &models.shotgun, 0.05f, 2.25f},
    {"kv6/spade.kv6", &models.spade, 0.05f, 2.25f},
    {"kv6/block.kv6", &models.block, 0.05f, 2.25f},
    {"kv6/grenade.kv6", &models.grenade, 0.05f, 2.25f},
    {"kv6/semitracer.kv6", &models.semi_tracer, 0.05f, 0},
    {"kv6/smgtracer.kv6", &models.smg_tracer, 0.05f, 0},
    {"kv6/shotguntracer.kv6", &models.shotgun_tracer, 0.05f, 0},
    {"kv6/semicasing.kv6", &models.semi_casing, 0.0125f, 0},
    {"kv6/smgcasing.kv6", &models.smg_casing, 0.0125f, 0},
    {"kv6/shotguncasing.kv6", &models.shotgun_casing, 0.0125f, 0},
};

bool model_world_pass = false;
float model_fog_color[3] = {0.5f, 0.9098039f, 1.0f};
int model_program = -1;

namespace {

// An unknown weapon gives null, which kv6_render accepts and draws as nothing.
Kv6Model* by_weapon(int weapon, Kv6Model* rifle, Kv6Model* smg, Kv6Model* shotgun) {
    switch(weapon) {
    case 0: return rifle;
    case 1: return smg;
    case 2: return shotgun;
    default: return nullptr;
    }
}

// Has to run before gpumesh_upload, as it sets the layout flags for the new data. The release
// comes while in_vbo still holds the mode the old mesh was made in.
void mesh_prepare(Kv6Mesh* mesh, bool has_color, bool has_normal) {
    bool vbo = gpumesh_buffers_in_use();
    if(mesh->in_vbo != vbo)
        gpumesh_release(mesh); // the buffer mode changed since it was made
    mesh->in_vbo = vbo;
    mesh->has_color = has_color;
    mesh->has_normal = has_normal;
}

// Texturing must be complete for the constant colour to apply; before the textures exist a
// texture of our own stands in for the blank one (made again if its context went away).
GLuint blank_texture() {
    // The combiner in render_cubes reads only the constant and the previous colour, so the texel's
    // value never shows; any complete texture will do.
    if(textures.zero.gl_name)
        return textures.zero.gl_name;
    static GLuint own = 0;
    if(!own || !glIsTexture(own)) {
        const uint8_t pixel[4] = {255, 255, 255, 255};
        glGenTextures(1, &own);
        glBindTexture(GL_TEXTURE_2D, own);
        // The default minifying filter needs mipmaps; with only level 0 uploaded the texture would
        // be incomplete and texturing would not apply.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return own;
}

// The greedy meshing choice is baked in here, so a change of that setting shows only after a
// release and rebuild.
void build_cubes(Kv6Model* model) {
    Kv6Vertices ordinary, team;
    kv6_build_cubes(*model, settings.greedy_meshing != 0, &ordinary, &team);
    mesh_prepare(&model->mesh, true, true);
    mesh_prepare(&model->team_mesh, true, true);
    gpumesh_upload(&model->mesh, ordinary.vertex_count(), GPUMESH_SHORT_QUADS, ordinary.colors.data(),
                ordinary.positions.data(), ordinary.normals.data());
    gpumesh_upload(&model->team_mesh, team.vertex_count(), GPUMESH_SHORT_QUADS, team.colors.data(), team.positions.data(),
                team.normals.data());
}

// The team mesh carries no colours, nor does the ordinary mesh of a colorize model: both take the
// current glColor that render_points sets just before each draw.
void build_points(Kv6Model* model) {
    Kv6Points ordinary, team;
    kv6_build_points(*model, &ordinary, &team);
    mesh_prepare(&model->mesh, !model->colorize, true);
    mesh_prepare(&model->team_mesh, false, true);
    gpumesh_upload(&model->mesh, ordinary.vertex_count(), GPUMESH_FLOAT_POINTS, ordinary.colors.data(),
                ordinary.positions.data(), ordinary.normals.data());
    gpumesh_upload(&model->team_mesh, team.vertex_count(), GPUMESH_FLOAT_POINTS, nullptr, team.positions.data(),
                team.normals.data());
}

// The material follows the vertex colour. GL_NORMALIZE is needed because the scale in the
// modelview matrix also changes the normals: a scale of 0.05 would make them 20 times too long and
// the lighting far too bright.
void lighting_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
}

void lighting_off() {
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// Draws the ordinary mesh, then the team mesh, through one combiner setup whose constant colour
// changes in between.
void render_cubes(Kv6Model* model, int team) {
    if(!model->built) {
        build_cubes(model);
        model->built = true;
        return;
    }
    lighting_on();
    // Colour = constant x previous: the constant carries the tint or the team colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, blank_texture());
    // Only a colorize model has texturing on for its ordinary mesh, so its tint multiplies the lit
    // colour. For other models the combiner stays idle until the team mesh, and their own colours
    // pass unchanged.
    if(model->colorize) {
        glEnable(GL_TEXTURE_2D);
        const float tint[4] = {model->tint[0], model->tint[1], model->tint[2], 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, tint);
    }

    matrix_push();
    glm_scale_uni(model_matrix, model->scale);
    // The model's z axis is vertical and becomes the world's y, hence the swapped pivots. The
    // translation follows the scale in the matrix, so it counts in voxels and moves the pivot to
    // the origin before scaling.
    vec3 pivot = {-model->xpiv, -model->zpiv, -model->ypiv};
    glm_translate(model_matrix, pivot);
    matrix_upload();
    gpumesh_draw(&model->mesh, GPUMESH_SHORT_QUADS);
    if(!model->colorize)
        glEnable(GL_TEXTURE_2D);
    float color[4] = {0, 0, 0, 1};
    kv6_team_color(team, color);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    gpumesh_draw(&model->team_mesh, GPUMESH_SHORT_QUADS);
    matrix_pop();

    glBindTexture(GL_TEXTURE_2D, 0);
    // GL_MODULATE is the GL default; left on GL_COMBINE, later textured drawing would ignore its
    // texture.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    lighting_off();
}

// Unlike render_cubes, this draws in the same call that builds, and it adds no scale or pivot to
// the matrix it uploads.
void render_points(Kv6Model* model, int team) {
    if(!model->built) {
        build_points(model);
        model->built = true;
        if(model_program == -1 && render_gl2)
            model_program = model_program_create(MODEL_VERTEX_SHADER, MODEL_FRAGMENT_SHADER);
    }
    // The point covers a voxel's projected size: the model matrix's mean row length x the
    // pixels per unit at distance 1 (the shader or the attenuation divides by the distance).
    float pixels = settings.yres * projection_matrix[1][1] * 0.5f;
    // For example, yres 600 and a projection entry of 1.5 give 450 pixels. With an unscaled matrix
    // (rows = 3) and a model scale of 0.1, size is 3 x 450 x 1.414 x 0.1 / 3, about 64, so a voxel
    // 10 units away covers about 6 pixels.
    float rows = 0;
    for(int r = 0; r < 3; r++)
        rows += std::sqrt(model_matrix[0][r] * model_matrix[0][r] + model_matrix[1][r] * model_matrix[1][r] +
                          model_matrix[2][r] * model_matrix[2][r]);
    float size = rows * pixels * 1.414f * model->scale / 3.0f;

    matrix_upload();
    // The test for above 0 rules out both -1 (not tried yet) and 0 (failed).
    bool shader = render_gl2 && model_program > 0;
    if(shader) {
        GLuint p = (GLuint)model_program;
        glEnable(GL_PROGRAM_POINT_SIZE);
        // The program must be current before the uniforms are set, since glUniform writes to the
        // program in use.
        glUseProgram(p);
        // The shader clamps distance x factor to 1, so at a render distance of 128 a point 64 away
        // is half fog and one at 128 or beyond is all fog. Outside the world pass the factor 0
        // turns fog off.
        glUniform1f(glGetUniformLocation(p, "dist_factor"), model_world_pass ? 1.0f / settings.render_distance : 0.0f);
        glUniform1f(glGetUniformLocation(p, "size"), size);
        glUniform3f(glGetUniformLocation(p, "fog"), model_fog_color[0], model_fog_color[1], model_fog_color[2]);
        glUniform3f(glGetUniformLocation(p, "camera"), camera.x, camera.y, camera.z);
        glUniformMatrix4fv(glGetUniformLocation(p, "model"), 1, GL_FALSE, (const float*)model_matrix);
    } else {
        if(glPointParameterfv) {
            // GL scales the size by 1 / sqrt(a + b*d + c*d*d); with only c set that is size / d,
            // matching the shader's division by w.
            const float attenuation[3] = {0, 0, 1};
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        }
        glPointSize(size);
        lighting_on();
    }
    // With multisampling on, GL rasterises points as discs instead of squares, which would leave
    // gaps between neighbouring voxels.
    if(settings.multisamples > 0)
        glDisable(GL_MULTISAMPLE);

    if(model->colorize)
        glColor3f(model->tint[0], model->tint[1], model->tint[2]);
    gpumesh_draw(&model->mesh, GPUMESH_FLOAT_POINTS);
    uint8_t team_bytes[3] = {0, 0, 0};
    // Other team values stay black. The colours are darkened to three quarters, so a component of
    // 200 becomes 150.
    if(team == 0 || team == 1)
        for(int i = 0; i < 3; i++)
            team_bytes[i] = (uint8_t)(kv6_team_colors[team][i] * 0.75f);
    glColor3ub(team_bytes[0], team_bytes[1], team_bytes[2]);
    gpumesh_draw(&model->team_mesh, GPUMESH_FLOAT_POINTS);

    if(settings.multisamples > 0)
        glEnable(GL_MULTISAMPLE);
    if(shader) {
        glUseProgram(0);
        glDisable(GL_PROGRAM_POINT_SIZE);
    } else {
        lighting_off();
    }
}

} // namespace

Kv6Model* model_gun(int weapon) {
    return by_weapon(weapon, &models.semi, &models.smg, &models.shotgun);
}
Kv6Model* model_tracer(int weapon) {
    return by_weapon(weapon, &models.semi_tracer, &models.smg_tracer, &models.shotgun_tracer);
}
Kv6Model* model_casing(int weapon) {
    return by_weapon(weapon, &models.semi_casing, &models.smg_casing, &models.shotgun_casing);
}

// Both shaders are compiled even if the first fails, so the log shows the errors of both; linking
// is tried only when both compiled.
int model_program_create(const char* vertex_source, const char* fragment_source) {
    if(!glCreateShader)
        return 0;
    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    const char* sources[2] = {vertex_source, fragment_source};
    GLuint program = glCreateProgram();
    bool ok = true;
    char text[1024];
    for(int i = 0; i < 2; i++) {
        glShaderSource(shaders[i], 1, &sources[i], nullptr);
        glCompileShader(shaders[i]);
        GLint status = 0;
        glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
        if(!status) {
            // Keeps the logged string valid if GL writes no info text.
            text[0] = 0;
            glGetShaderInfoLog(shaders[i], sizeof(text), nullptr, text);
            log_error("Model shader does not compile: %s", text);
            ok = false;
        }
        glAttachShader(program, shaders[i]);
    }
    if(ok) {
        glLinkProgram(program);
        GLint status = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if(!status) {
            text[0] = 0;
            glGetProgramInfoLog(program, sizeof(text), nullptr, text);
            log_error("Model shader does not link: %s", text);
            ok = false;
        }
    }
    // An attached shader is only marked here and goes away with the program, so this suits both
    // success and failure.
    for(GLuint s : shaders)
        glDeleteShader(s);
    if(!ok) {
        glDeleteProgram(program);
        log_warn("Voxel points fall back to fixed-function drawing");
        return 0;
    }
    return (int)program;
}

void kv6_render(Kv6Model* model, int team) {
    if(!model)
        return;
    // 255 and 2 both mean no team; folding them into one value spares the render functions a
    // second case.
    if(team == 255)
        team = 2;
    if(!settings.voxlap_models)
        render_cubes(model, team);
    else
        render_points(model, team);
}

// Clearing `built` is what makes the next draw build again; the loaded voxels stay, so no file is
// read.
void kv6_release(Kv6Model* model) {
    gpumesh_release(&model->mesh);
    gpumesh_release(&model->team_mesh);
    model->built = false;
}

void model_release_all() {
    for(const ModelFile& f : model_files)
        if(f.model->built)
            kv6_release(f.model);
}

void model_init() {
    for(const ModelFile& f : model_files) {
        kv6_load(f.model, folders_art(f.path).c_str(), f.scale);
        // Has to be set before the first draw, because build_points derives the mesh's colour
        // layout from it.
        if(f.model == &models.block)
            models.block.colorize = true;
    }
    for(const ModelFile& f : model_files)
        if(f.limit > 0)
            kv6_check_size(f.model, f.limit);
    // Style settings may change with a save, and a model still marked built would otherwise be
    // drawn in the new style from a mesh of the old one.
    config_before_save = model_release_all;
}
