// Loading the matrices into the fixed-function pipeline.
#include "core/config.h"
#include "render/camera_view.h"
#include "render/matrix.h"

#include <GL/glew.h>

void matrix_upload() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf((const float*)view_matrix);
    glMultMatrixf((const float*)model_matrix);
}

void matrix_upload_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf((const float*)projection_matrix);
}

void matrix_setup_ortho() {
    matrix_build_ortho((float)settings.xres, (float)settings.yres);
    matrix_upload();
    matrix_upload_projection();
}

void camera_setup_projection() {
    // A minimised window has no height; the previous projection stays and nothing is drawn anyway.
    if(!camera_build_projection(camera, settings.xres, settings.yres))
        return;
    matrix_upload_projection();
}
