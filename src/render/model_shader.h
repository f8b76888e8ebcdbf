#pragma once
// The GLSL 1.10 program that lights and fogs voxel points.

inline constexpr const char* MODEL_VERTEX_SHADER =
    "uniform float size;\n"
    "uniform vec3 fog;\n"
    "uniform vec3 camera;\n"
    "uniform mat4 model;\n"
    "uniform float dist_factor;\n"
    "void main(void) {\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;\n"
    "\tfloat dist = length((model*gl_Vertex).xz-camera.xz)*dist_factor;\n"
    "\tvec3 N = normalize(model*vec4(gl_Normal,0)).xyz;\n"
    "\tvec3 L = normalize(vec3(0,-1,1));\n"
    "\tfloat d = clamp(dot(N,L),0.0,1.0)*0.5+0.5;\n"
    "\tgl_FrontColor = mix(vec4(d,d,d,1.0)*gl_Color,vec4(fog,1.0),min(dist,1.0));\n"
    "\tgl_PointSize = size/gl_Position.w;\n"
    "}\n";

inline constexpr const char* MODEL_FRAGMENT_SHADER =
    "void main(void) {\n"
    "\tgl_FragColor = gl_Color;\n"
    "}\n";

// The program's name: -1 until the first point build on a GL 2 context, 0 when it could not be
// made (points then take the fixed-function path).
extern int model_program;
// Compiles and links the two sources (a null fragment source leaves fragments to the
// fixed-function stage); 0 (logged) when either step fails.
int model_program_create(const char* vertex_source, const char* fragment_source);
