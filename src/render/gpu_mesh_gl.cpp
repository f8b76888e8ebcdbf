/*
 * Keeps meshes in GL as a vertex buffer or a display list, and draws a tesselator straight from
 * its own arrays. An upload picks the storage from the current settings and records it in the
 * mesh; drawing follows that record, so a mesh stays drawable when the setting changes before its
 * next upload. A buffer holds all positions, then all colours, then all normals, at offsets
 * computed from the vertex count. The caller therefore sets has_color and has_normal before
 * uploading, and leaves them and the kind unchanged until drawing.
 */
#include "render/gpu_mesh.h"

#include "core/config.h"
#include "render/render.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>

bool gpumesh_buffers_in_use() {
    // GLEW leaves an entry point null when the driver lacks it, so the function names double as
    // feature tests.
    return render_gl2 && !settings.force_displaylist && glGenBuffers && glBufferData && glBufferSubData;
}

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

void gpumesh_upload(GpuMesh* mesh, int count, int kind, const void* colors, const void* vertices,
                    const void* normals) {
    int vb = gpumesh_vertex_bytes(kind);
    // Returns before anything is touched, so a bad call leaves the earlier mesh in place.
    if(!mesh || count < 0 || vb == 0)
        return;
    bool vbo = gpumesh_buffers_in_use();
    if(mesh->in_vbo != vbo && (mesh->vbo || mesh->display_list)) {
        // Made in the other buffer mode: start over in this one.
        GpuMesh fresh;
        // gpumesh_release resets the whole record, so the caller's format flags are carried over
        // by hand.
        fresh.has_color = mesh->has_color;
        fresh.has_normal = mesh->has_normal;
        gpumesh_release(mesh);
        *mesh = fresh;
    }
    mesh->in_vbo = vbo;
    // These two say whether there is data to copy. cb and nb below follow the flags alone and say
    // how much room the layout gives.
    bool with_colors = mesh->has_color && colors;
    bool with_normals = mesh->has_normal && normals;
    // Without vertices the mesh becomes empty instead of reading from null.
    if(count > 0 && !vertices)
        count = 0;
    // The allocation only grows: compare with the capacity before this upload.
    int previous = mesh->capacity;
    // Uploads of 100, 60 and 80 vertices allocate once, and a following 120 allocates again.
    mesh->size = count;
    mesh->capacity = std::max(mesh->capacity, count);
    int cb = mesh->has_color ? 4 : 0;
    int nb = mesh->has_normal ? 3 : 0;
    if(vbo) {
        if(!mesh->vbo)
            glGenBuffers(1, &mesh->vbo);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
        // Capacity counts vertices and not bytes, so reusing the buffer relies on the kind and
        // flags keeping the same bytes per vertex.
        if(count > previous)
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vb + cb + nb) * count, nullptr, GL_STATIC_DRAW);
        if(count > 0) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)vb * count, vertices);
            // Offsets use this upload's count and not the capacity, as gpumesh_draw does with
            // size. For 100 short vertices with colours and normals, colours start at byte 600 and
            // normals at 1000.
            if(with_colors)
                glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)vb * count, (GLsizeiptr)cb * count, colors);
            if(with_normals)
                glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(vb + cb) * count, (GLsizeiptr)nb * count, normals);
        }
        // With a buffer still bound, the client-side pointers used elsewhere would be taken as
        // offsets into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    if(!mesh->display_list)
        mesh->display_list = glGenLists(1);
    // Client state is not recorded in a display list, so it is set outside. glDrawArrays copies
    // the vertex data into the list, and the caller may free its arrays afterwards.
    glEnableClientState(GL_VERTEX_ARRAY);
    if(with_colors)
        glEnableClientState(GL_COLOR_ARRAY);
    if(with_normals)
        glEnableClientState(GL_NORMAL_ARRAY);
    // Compiling under an existing name replaces the old contents; a count of 0 leaves an empty
    // list.
    glNewList(mesh->display_list, GL_COMPILE);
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
    // While a buffer is bound the pointer argument is a byte offset, so null means its start.
    glVertexPointer(3, vertex_type(kind), 0, nullptr);
    if(mesh->has_color) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, (const void*)(uintptr_t)((size_t)vb * n));
    }
    if(mesh->has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, (const void*)(uintptr_t)((size_t)(vb + (mesh->has_color ? 4 : 0)) * n));
    }
    // Each pointer call has already captured the buffer, so unbinding before the draw does no
    // harm.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(primitive(kind), 0, n);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// Also clears has_color and has_normal, which have to be set again before the record is reused.
void gpumesh_release(GpuMesh* mesh) {
    if(!mesh)
        return;
    if(mesh->display_list)
        glDeleteLists(mesh->display_list, 1);
    if(mesh->vbo && glDeleteBuffers)
        glDeleteBuffers(1, &mesh->vbo);
    *mesh = GpuMesh{};
}

void render_tesselator_draw(const Tesselator& t) {
    size_t vertices = (size_t)t.quad_count * 4;
    if(!vertices)
        return;
    bool floats = t.vertex_type == TESSELATOR_VERTEX_FLOAT;
    // Only what the arrays really hold is drawn.
    size_t held = floats ? t.vertices_float.size() / 3 : t.vertices.size() / 3;
    // The shortest array sets the limit, so a quad_count larger than the data cannot read past an
    // end.
    vertices = std::min({vertices, held, t.colors.size()});
    if(t.has_normals)
        vertices = std::min(vertices, t.normals.size() / 3);
    // Drops an incomplete last quad: 10 quads ask for 40 vertices, and with 38 colours held, 36
    // are drawn.
    vertices -= vertices % 4;
    if(!vertices)
        return;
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
