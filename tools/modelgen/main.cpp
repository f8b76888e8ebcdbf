// Writes every model into the given folder: glintmoor-modelgen OUT_DIR
#include "models.h"

#include "core/file.h"
#include "core/log.h"

#include <string>

// Builds every model in memory, serialises each one as KV6 and stores it under its own name; a
// failed write is logged and counted, so the remaining models still get written and the exit
// status becomes 1.
int main(int argc, char** argv) {
    if(argc != 2) {
        log_error("usage: glintmoor-modelgen OUT_DIR");
        return 2;
    }
    std::string dir = argv[1];
    file_mkdir(dir.c_str());
    int failures = 0;
    for(const GeneratedModel& m : modelgen_all()) {
        std::vector<uint8_t> bytes = kv6_write(m.model);
        std::string path = dir + "/" + m.name;
        if(!file_write_atomic(path.c_str(), bytes.data(), bytes.size())) {
            log_error("could not write '%s'", path.c_str());
            failures++;
        }
    }
    return failures ? 1 : 0;
}
