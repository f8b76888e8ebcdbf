/*
 * Keeps meshes on the GPU in one of three forms and draws them: a display list, a vertex buffer of
 * separate attribute blocks, or packed quads read through a buffer texture. The upload functions
 * record the form in the GpuMesh and release the old objects when it changes, and the draw
 * functions follow that record. Packed drawing depends on two lazily made programs, one per kind
 * of fog, and works only between gpumesh_packed_begin and gpumesh_packed_end. The tesselator is
 * drawn straight from client memory without a GpuMesh.
 */
#include "render/gpu_mesh.h"

#include "core/config.h"
#include "core/log.h"
#include "render/chunk_shader.h"
#include "render/model_shader.h"
#include "render/render.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <string>

bool gpumesh_packed_allowed = true;

// The GL names tested here are function pointers that are null when the driver lacks them. The
// answer can change while meshes exist, so each mesh remembers its own mode in in_vbo.
bool gpumesh_buffers_in_use() {
    return render_gl2 && !settings.force_displaylist && glGenBuffers && glBufferData && glBufferSubData;
}

// Three int16 make 6 bytes and three floats 12. Upload and draw take 0 as the sign of an unknown
// kind and do nothing.
int gpumesh_vertex_bytes(int kind) {
    switch(kind) {
        case GPUMESH_SHORT_QUADS: return 3 * (int)sizeof(int16_t);
        case GPUMESH_FLOAT_QUADS:
        case GPUMESH_FLOAT_POINTS: return 3 * (int)sizeof(float);
        default: return 0;
    }
}

namespace {

GLenum primitive(int kind) {
    return kind == GPUMESH_FLOAT_POINTS ? GL_POINTS : GL_QUADS;
}

GLenum vertex_type(int kind) {
    return kind == GPUMESH_SHORT_QUADS ? GL_SHORT : GL_FLOAT;
}

} // namespace

// A buffer holds positions, then colours, then normals, each block packed for the current count.
// For 100 short vertices with both extras, positions start at byte 0, colours at 600 and normals
// at 1000, 1300 bytes in total. gpumesh_draw derives the same offsets from mesh->size, so the two
// must change together.
void gpumesh_upload(GpuMesh* mesh, int count, int kind, const void* colors, const void* vertices,
                    const void* normals) {
    int vb = gpumesh_vertex_bytes(kind);
    if(!mesh || count < 0 || vb == 0)
        return;
    bool vbo = gpumesh_buffers_in_use();
    if((mesh->in_vbo != vbo || mesh->packed) && (mesh->vbo || mesh->display_list)) {
        // Made in the other buffer mode or packed: start over in this one.
        GpuMesh fresh;
        // Releasing resets the whole record, so the caller's attribute flags are carried over.
        fresh.has_color = mesh->has_color;
        fresh.has_normal = mesh->has_normal;
        gpumesh_release(mesh);
        *mesh = fresh;
    }
    mesh->in_vbo = vbo;
    bool with_colors = mesh->has_color && colors;
    bool with_normals = mesh->has_normal && normals;
    if(count > 0 && !vertices)
        count = 0;
    // The allocation only grows: compare with the capacity before this upload.
    int previous = mesh->capacity;
    mesh->size = count;
    mesh->capacity = std::max(mesh->capacity, count);
    // Block sizes follow the flags, not the pointers passed in, because the flags are what
    // gpumesh_draw can see.
    int cb = mesh->has_color ? 4 : 0;
    int nb = mesh->has_normal ? 3 : 0;
    if(vbo) {
        if(!mesh->vbo)
            glGenBuffers(1, &mesh->vbo);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
        // A smaller upload reuses the storage: 40 vertices after 100 keep the buffer, with the
        // blocks laid out again for 40.
        if(count > previous)
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vb + cb + nb) * count, nullptr, GL_STATIC_DRAW);
        if(count > 0) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)vb * count, vertices);
            if(with_colors)
                glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)vb * count, (GLsizeiptr)cb * count, colors);
            if(with_normals)
                glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(vb + cb) * count, (GLsizeiptr)nb * count, normals);
        }
        // With a buffer still bound, the client pointers used for display lists and by the
        // tesselator would be read as offsets into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    if(!mesh->display_list)
        mesh->display_list = glGenLists(1);
    // Client array state is not recorded in a list, so it is set around the compilation.
    // glDrawArrays copies the array contents into the list, and the caller's arrays are not needed
    // for later draws.
    glEnableClientState(GL_VERTEX_ARRAY);
    if(with_colors)
        glEnableClientState(GL_COLOR_ARRAY);
    if(with_normals)
        glEnableClientState(GL_NORMAL_ARRAY);
    glNewList(mesh->display_list, GL_COMPILE);
    // A count of zero still compiles a list, an empty one, which replaces what the mesh drew
    // before.
    if(count > 0) {
        if(with_colors)
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, vertex_type(kind), 0, vertices);
        if(with_normals)
            glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(primitive(kind), 0, count);
    }
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void gpumesh_draw(const GpuMesh* mesh, int kind) {
    int vb = gpumesh_vertex_bytes(kind);
    if(!mesh || vb == 0)
        return;
    // The stored mode decides here, not the current setting, so a mesh still draws after the
    // setting changes and before its next upload.
    if(!mesh->in_vbo) {
        if(mesh->display_list)
            glCallList(mesh->display_list);
        return;
    }
    if(!mesh->vbo || mesh->size <= 0)
        return;
    int n = mesh->size;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glVertexPointer(3, vertex_type(kind), 0, nullptr);
    if(mesh->has_color) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, (const void*)(uintptr_t)((size_t)vb * n));
    }
    if(mesh->has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, (const void*)(uintptr_t)((size_t)(vb + (mesh->has_color ? 4 : 0)) * n));
    }
    // Each pointer call has already captured the buffer, so unbinding before the draw is fine.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(primitive(kind), 0, n);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

namespace {

// The programs for the fog texture and for the fog light; -1 until the first packed upload is
// considered, 0 when they could not be made.
int chunk_program = -1;
// Index 0 is the program for the fog texture and 1 the one for the fog light; packed_bound and the
// origin uniforms use the same index.
int chunk_programs[2] = {};
int chunk_origin_uniforms[2] = {-1, -1};
// Largest number of quads in one packed mesh, as each quad takes one texel. It is read once the
// programs exist.
int max_buffer_texels = 0;
// The unit the packed quads are read from: 0 draws the chunks, 1 the fog texture.
constexpr int PACKED_QUADS_UNIT = 2;

int make_chunk_program(bool fog_light) {
    std::string source = std::string(CHUNK_VERTEX_VERSION) +
                         (fog_light ? "#define FOG_LIGHT 1\n" : "#define FOG_LIGHT 0\n") + CHUNK_VERTEX_SHADER;
    int program = model_program_create(source.c_str(), nullptr);
    if(!program)
        return 0;
    GLuint p = (GLuint)program;
    // glUniform calls act on the program in use, so it is bound for the set-up and unbound
    // afterwards.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "quads"), PACKED_QUADS_UNIT);
    // A unit box has only 0 and 1 as corner coordinates, so a face's twelve fit in 12 bits and two
    // faces share a word. Face 3, for example, goes to corners[1] from bit 12 up, and its
    // coordinate i = 4 lands in bit 16.
    unsigned corners[3] = {};
    for(int face = 0; face < 6; face++) {
        int c[12];
        tesselator_box_face_corners<int>(face, 0, 0, 0, 1, 1, 1, c);
        for(int i = 0; i < 12; i++)
            corners[face / 2] |= (unsigned)c[i] << ((face & 1) * 12 + i);
    }
    glUniform3ui(glGetUniformLocation(p, "corners"), corners[0], corners[1], corners[2]);
    // The six face factors travel as two groups of three: faces 0 to 2, then 3 to 5.
    glUniform3fv(glGetUniformLocation(p, "factors_low"), 1, MESH_FACE_FACTOR);
    glUniform3fv(glGetUniformLocation(p, "factors_high"), 1, MESH_FACE_FACTOR + 3);
    chunk_origin_uniforms[fog_light] = glGetUniformLocation(p, "origin");
    glUseProgram(0);
    return program;
}

// Both programs are kept or neither is: if one fails, the other is deleted, so a change of fog
// mode never finds its program absent.
void make_chunk_programs() {
    chunk_programs[0] = make_chunk_program(false);
    chunk_programs[1] = chunk_programs[0] ? make_chunk_program(true) : 0;
    if(!chunk_programs[1]) {
        for(int& p : chunk_programs)
            if(p)
                glDeleteProgram((GLuint)p), p = 0;
        chunk_program = 0;
        log_warn("Chunk quads are expanded on the CPU: the packed-quad program could not be made");
        return;
    }
    chunk_program = 1;
    GLint texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
    max_buffer_texels = texels;
}

} // namespace

// The first call that passes the checks builds the programs and so needs a current GL context. A
// failure is remembered as 0 and not tried again until gpumesh_context_lost.
bool gpumesh_packed_in_use() {
    if(!gpumesh_packed_allowed || !gpumesh_buffers_in_use() || !GLEW_VERSION_3_3 || !glTexBuffer)
        return false;
    if(chunk_program == -1)
        make_chunk_programs();
    return chunk_program > 0;
}

void gpumesh_context_lost() {
    // Nothing is deleted, as the objects went with their context; -1 makes the next
    // gpumesh_packed_in_use build them anew.
    chunk_program = -1;
    chunk_programs[0] = chunk_programs[1] = 0;
}

bool gpumesh_upload_packed(GpuMesh* mesh, const MeshQuad* quads, int count) {
    // The last limit keeps count * 4 below from overflowing an int.
    if(!mesh || count < 0 || (count > 0 && !quads) || !gpumesh_packed_in_use() || count > max_buffer_texels ||
       count > INT32_MAX / 4)
        return false;
    // An expanded mesh cannot be reused for quads, so its objects go first and only its attribute
    // flags survive.
    if(!mesh->packed && (mesh->vbo || mesh->display_list)) {
        GpuMesh fresh;
        fresh.has_color = mesh->has_color;
        fresh.has_normal = mesh->has_normal;
        gpumesh_release(mesh);
        *mesh = fresh;
    }
    mesh->packed = true;
    mesh->in_vbo = true;
    // Counted in vertices drawn, four per quad, as for expanded meshes.
    int previous = mesh->capacity;
    // 100 quads give a size of 400 for the draw call but take 800 bytes, 8 per quad.
    mesh->size = count * 4;
    mesh->capacity = std::max(mesh->capacity, count * 4);
    if(!mesh->vbo)
        glGenBuffers(1, &mesh->vbo);
    glBindBuffer(GL_TEXTURE_BUFFER, mesh->vbo);
    // At least one quad of storage is allocated, so even an empty first upload gives the texture a
    // buffer with a data store.
    if(count * 4 > previous || !mesh->texture)
        glBufferData(GL_TEXTURE_BUFFER, (GLsizeiptr)sizeof(MeshQuad) * std::max(count, 1), nullptr, GL_STATIC_DRAW);
    if(count > 0)
        glBufferSubData(GL_TEXTURE_BUFFER, 0, (GLsizeiptr)sizeof(MeshQuad) * count, quads);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // The texture refers to the buffer object, so it is attached once and later uploads,
    // reallocating or not, show through it.
    if(!mesh->texture) {
        glGenTextures(1, &mesh->texture);
        glBindTexture(GL_TEXTURE_BUFFER, mesh->texture);
        // Colour and shape of a quad are one texel's two channels.
        static_assert(sizeof(MeshQuad) == 8);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RG32UI, mesh->vbo);
        glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    return true;
}

namespace {
// The program bound by gpumesh_packed_begin, -1 outside a begin and end.
int packed_bound = -1;
} // namespace

// Call it after the fog set-up, since the lighting state chooses the program. The quad unit stays
// the active texture unit until the end, which is why other texture work has to wait.
void gpumesh_packed_begin() {
    if(chunk_program <= 0 || packed_bound >= 0)
        return;
    // Lighting is on for the fog light (smooth fog).
    packed_bound = glIsEnabled(GL_LIGHTING) ? 1 : 0;
    glUseProgram((GLuint)chunk_programs[packed_bound]);
    glActiveTexture(GL_TEXTURE0 + PACKED_QUADS_UNIT);
}

void gpumesh_packed_end() {
    if(packed_bound < 0)
        return;
    packed_bound = -1;
    // The unbinding must come before the switch to unit 0, as it acts on the active unit.
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
}

// Draws nothing outside a begin and end. No vertex arrays are set: the program gets its data from
// the buffer texture, with four vertices per quad.
void gpumesh_draw_packed(const GpuMesh* mesh, int origin_x, int origin_y) {
    if(!mesh || !mesh->packed || !mesh->texture || mesh->size <= 0 || packed_bound < 0)
        return;
    glUniform2i(chunk_origin_uniforms[packed_bound], origin_x, origin_y);
    glBindTexture(GL_TEXTURE_BUFFER, mesh->texture);
    glDrawArrays(GL_QUADS, 0, mesh->size);
}

// The record returns to its defaults, has_color and has_normal included, so a caller reusing it
// sets them again. A second release finds zero names and deletes nothing.
void gpumesh_release(GpuMesh* mesh) {
    if(!mesh)
        return;
    if(mesh->display_list)
        glDeleteLists(mesh->display_list, 1);
    if(mesh->vbo && glDeleteBuffers)
        glDeleteBuffers(1, &mesh->vbo);
    if(mesh->texture)
        glDeleteTextures(1, &mesh->texture);
    *mesh = GpuMesh{};
}

void render_tesselator_draw(const Tesselator& t) {
    size_t vertices = (size_t)t.quad_count * 4;
    if(!vertices)
        return;
    bool floats = t.vertex_type == TESSELATOR_VERTEX_FLOAT;
    // Only what the arrays really hold is drawn.
    size_t held = floats ? t.vertices_float.size() / 3 : t.vertices.size() / 3;
    // The smallest array sets the limit, rounded down to whole quads: with 10 quads announced but
    // positions for 38 vertices, 36 are drawn, which is nine quads.
    vertices = std::min({vertices, held, t.colors.size()});
    if(t.has_normals)
        vertices = std::min(vertices, t.normals.size() / 3);
    vertices -= vertices % 4;
    if(!vertices)
        return;
    // The pointers are client memory, so no array buffer may be bound here.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    if(floats)
        glVertexPointer(3, GL_FLOAT, 0, t.vertices_float.data());
    else
        glVertexPointer(3, GL_SHORT, 0, t.vertices.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, t.colors.data());
    if(t.has_normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t.normals.data());
    }
    glDrawArrays(GL_QUADS, 0, (GLsizei)vertices);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
