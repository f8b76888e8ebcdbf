#include "render/render.h"

#include "core/config.h"
#include "ui/hud.h"

#include <GL/glew.h>

bool render_gl2 = false;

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

// Models and textures arrive with the art.
void model_init() {}
void texture_init() {}

void render_frame() {
    glClearColor(0.16f, 0.22f, 0.30f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if(hud_active->render_3D)
        hud_active->render_3D();
    if(hud_active->render_2D)
        hud_active->render_2D(hud_active->ctx, settings.xres / 800.0f, settings.yres / 600.0f);
}
