// Writes every sound effect into the given folder: glintmoor-soundgen OUT_DIR
#include "sounds.h"

#include "core/file.h"
#include "core/log.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if(argc != 2) {
        log_error("usage: glintmoor-soundgen OUT_DIR");
        return 2;
    }
    std::string dir = argv[1];
    file_mkdir(dir.c_str());
    int failures = 0;
    for(int e = 0; e < SOUND_COUNT; e++) {
        // "wav/jump.wav" names the file inside the folder.
        const char* file = strchr(sound_effect_file(e), '/') + 1;
        std::vector<uint8_t> bytes = wav_file_bytes(to_pcm16(soundgen_effect((SoundEffect)e)));
        std::string path = dir + "/" + file;
        if(!file_write_atomic(path.c_str(), bytes.data(), bytes.size())) {
            log_error("could not write '%s'", path.c_str());
            failures++;
        }
    }
    return failures ? 1 : 0;
}
