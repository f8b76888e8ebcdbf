// glintmoor-map: inspects, rewrites and generates VXL maps of the game's 512 x 512 x 64 size.
#include "mapgen.h"

#include "core/file.h"
#include "world/vxl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Command-line front end that dispatches on the first argument and an exact argument count, so a
// known command with too few or too many arguments ends in the usage text. Each command fills one
// VoxelMap by decoding a file or by running a generator, then prints its figures or hands it to
// save. The exit code is 0 on success, 1 when loading, generating or writing fails, and 2 for bad
// usage, including a bad seed.
constexpr int SIZE_X = 512, SIZE_Y = 512, SIZE_Z = 64;

int usage() {
    fprintf(stderr,
            "usage: glintmoor-map info FILE\n"
            "       glintmoor-map recode IN OUT\n"
            "       glintmoor-map generate OUT [SEED]\n"
            "       glintmoor-map generate-dense OUT [SEED]\n"
            "       glintmoor-map generate-overhang OUT [SEED]\n"
            "       glintmoor-map generate-flat OUT\n");
    return 2;
}

// Loads and decodes a map; false (with a message) when the file is unreadable, cut short or damaged.
bool load(const char* path, VoxelMap& map) {
    auto file = file_try_load(path);
    if(!file) {
        fprintf(stderr, "glintmoor-map: cannot read '%s': %s\n", path, strerror(errno));
        return false;
    }
    if(!vxl_create(map, SIZE_X, SIZE_Y, SIZE_Z, file->data(), file->size())) {
        fprintf(stderr, "glintmoor-map: '%s' is not a complete %dx%dx%d VXL map (cut short or malformed)\n", path,
                SIZE_X, SIZE_Y, SIZE_Z);
        return false;
    }
    return true;
}

// A written size of zero counts as failure, so callers need just the bool; the byte count goes to
// stdout and errors to stderr.
bool save(const VoxelMap& map, const char* path) {
    size_t written = vxl_write_file(map, path);
    if(written == 0) {
        fprintf(stderr, "glintmoor-map: cannot write '%s'\n", path);
        return false;
    }
    printf("%s: %zu bytes\n", path, written);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if(argc < 2)
        return usage();
    const char* cmd = argv[1];
    VoxelMap map;
    if(strcmp(cmd, "info") == 0 && argc == 3) {
        if(!load(argv[2], map))
            return 1;
        printf("size %dx%dx%d\nsolid blocks %zu\ncolour entries %zu\n", map.size_x, map.size_y, map.size_z,
               vxl_solid_count(map), vxl_entry_count(map));
        return 0;
    }
    if(strcmp(cmd, "recode") == 0 && argc == 4) {
        if(!load(argv[2], map))
            return 1;
        return save(map, argv[3]) ? 0 : 1;
    }
    if(strcmp(cmd, "generate-flat") == 0 && argc == 3) {
        if(!mapgen_flat(map, 0x4C9A35, 8, SIZE_X, SIZE_Y, SIZE_Z))
            return 1;
        return save(map, argv[2]) ? 0 : 1;
    }
    bool dense = strcmp(cmd, "generate-dense") == 0, overhang = strcmp(cmd, "generate-overhang") == 0;
    if((dense || overhang || strcmp(cmd, "generate") == 0) && (argc == 3 || argc == 4)) {
        uint32_t seed = MAPGEN_DEFAULT_SEED;
        if(argc == 4) {
            char* end = nullptr;
            // ULONG_MAX is also a valid result, so overflow shows through errno, which must be
            // cleared first. Base 0 takes decimal, 0x hex and leading-zero octal: 0x10 gives 16
            // and 010 gives 8. The end checks refuse empty text and trailing characters, the minus
            // check is there because strtoul accepts and negates such numbers, and the last test
            // matters where long has 64 bits.
            errno = 0;
            unsigned long v = strtoul(argv[3], &end, 0);
            if(errno || end == argv[3] || *end || argv[3][0] == '-' || v > 0xFFFFFFFFul) {
                fprintf(stderr, "glintmoor-map: bad seed '%s'\n", argv[3]);
                return usage();
            }
            seed = (uint32_t)v;
        }
        bool made = dense      ? mapgen_dense(map, seed, SIZE_X, SIZE_Y, SIZE_Z)
                    : overhang ? mapgen_overhang(map, seed, SIZE_X, SIZE_Y, SIZE_Z)
                               : mapgen_generate(map, seed, SIZE_X, SIZE_Y, SIZE_Z);
        if(!made)
            return 1;
        return save(map, argv[2]) ? 0 : 1;
    }
    return usage();
}
