#pragma once
// The GLSL 3.30 vertex program that draws packed chunk quads (MeshQuad, 8 bytes each) straight
// from a buffer texture: four vertices per quad, each unpacking its quad's corner and colour as
// mesh_quads_expand does on the CPU. Fragments stay with the fixed-function stage, so the fog
// texture and its blend work as for the expanded meshes.

// Made twice: with FOG_LIGHT 0 for the fog texture, 1 for the fog light (smooth fog). Two
// programs rather than one branch: the software rasteriser runs both sides of a branch.
inline constexpr const char* CHUNK_VERTEX_VERSION = "#version 330 compatibility\n";
inline constexpr const char* CHUNK_VERTEX_SHADER =
    "uniform usamplerBuffer quads;\n"
    "uniform ivec2 origin;\n"
    // Corners per box face as 0/1 multiples of the size, in the order the faces are wound: bit
    // 3 corner + axis of the face's 12 bits, two faces per word. The faces' light factors, three
    // per vector. Selected rather than indexed: an indexed uniform is a gather per vertex.
    "uniform uvec3 corners;\n"
    "uniform vec3 factors_low, factors_high;\n"
    "void main(void) {\n"
    "\tuvec2 q = texelFetch(quads, gl_VertexID >> 2).xy;\n"
    "\tint corner = gl_VertexID & 3;\n"
    "\tint face = min(int(q.y >> 16u & 7u), 5);\n"
    "\tint width = int(q.y >> 19u & 31u) + 1, second = int(q.y >> 24u & 63u) + 1;\n"
    "\tivec3 size = face < 2 ? ivec3(1, second, width) : face < 4 ? ivec3(width, 1, second) : ivec3(width, second, "
    "1);\n"
    "\tivec3 low = ivec3(origin.x + int(q.y & 31u), int(q.y >> 10u & 63u), origin.y + int(q.y >> 5u & 31u));\n"
    "\tuint bits = (face < 2 ? corners.x : face < 4 ? corners.y : corners.z) >> uint((face & 1) * 12 + corner * 3);\n"
    "\tivec3 offset = ivec3(uvec3(bits, bits >> 1u, bits >> 2u) & 1u);\n"
    "\tvec4 vertex = vec4(vec3(low + offset * size), 1.0);\n"
    "\tvec3 factors = face < 3 ? factors_low : factors_high;\n"
    "\tint k = face < 3 ? face : face - 3;\n"
    "\tfloat factor = k == 0 ? factors.x : k == 1 ? factors.y : factors.z;\n"
    "\tfloat a = 1.0 - 0.25 * float(q.x >> uint(24 + 2 * corner) & 3u);\n"
    "\tvec3 rgb = floor(a * vec3(uvec3(q.x, q.x >> 8u, q.x >> 16u) & 255u) * factor);\n"
    "\tvec4 color = vec4(rgb / 255.0, 1.0);\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
    "\tvec4 eye = gl_ModelViewMatrix * vertex;\n"
    "#if !FOG_LIGHT\n"
    // The fog texture's coordinates, eye-linear on unit 1 (unused while the unit is off).
    "\tgl_TexCoord[1] = vec4(dot(gl_EyePlaneS[1], eye), dot(gl_EyePlaneT[1], eye), 0.0, 1.0);\n"
    "#else\n"
    // Light 1 as the fixed-function stage lights it: a spot light, diffuse from the vertex
    // colour, ambient from the material.
    "\t\tvec3 n = gl_NormalMatrix * gl_Normal;\n"
    "\t\tvec3 to_light = gl_LightSource[1].position.xyz - eye.xyz;\n"
    "\t\tfloat d2 = dot(to_light, to_light), inv = inversesqrt(d2), d = d2 * inv;\n"
    "\t\tvec3 l = to_light * inv;\n"
    "\t\tfloat att = 1.0 / (gl_LightSource[1].constantAttenuation + gl_LightSource[1].linearAttenuation * d +\n"
    "\t\t\tgl_LightSource[1].quadraticAttenuation * d * d);\n"
    "\t\tfloat s = dot(-l, normalize(gl_LightSource[1].spotDirection));\n"
    "\t\tfloat spot = s >= gl_LightSource[1].spotCosCutoff ? pow(s, gl_LightSource[1].spotExponent) : 0.0;\n"
    "\t\tvec3 lit = gl_FrontLightModelProduct.sceneColor.rgb + att * spot * (gl_FrontLightProduct[1].ambient.rgb +\n"
    "\t\t\tmax(dot(n, l), 0.0) * (gl_LightSource[1].diffuse.rgb * color.rgb));\n"
    "\t\tcolor = vec4(clamp(lit, 0.0, 1.0), color.a);\n"
    "#endif\n"
    "\tgl_FrontColor = color;\n"
    "}\n";
