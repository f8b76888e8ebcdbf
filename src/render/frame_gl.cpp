#include "render/render.h"

#include "ui/hud.h"

#include <GL/glew.h>

bool render_gl2 = false;
bool render_map_loading = false;
void (*render_world_pass)() = nullptr;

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

void render_frame() {
    hud_frame_begin();
    if(render_map_loading)
        glClearColor(0, 0, 0, 1);
    else
        glClearColor(0.5f, 0.9098f, 1.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if(hud_active->render_world && render_world_pass && !render_map_loading)
        render_world_pass();
    hud_render_3d();
    hud_render_2d();
}
