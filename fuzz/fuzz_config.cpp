// Reads arbitrary bytes as config.ini and saves them back: the save keeps every line it read, in
// order; what it wrote reads back as the same settings and bindings and saves again byte for byte.
#include "../tests/support/lines_kept.h"
#include "core/config.h"
#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define REQUIRE(cond)                                                                                                  \
    do {                                                                                                               \
        if(!(cond)) {                                                                                                  \
            fprintf(stderr, "fuzz_config: %s failed at line %d\n", #cond, __LINE__);                                   \
            abort();                                                                                                   \
        }                                                                                                              \
    } while(0)

namespace {

std::string read_file(const std::string& path) {
    std::string s;
    if(FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        while(size_t n = fread(buf, 1, sizeof(buf), f))
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

// Whole records compared, the name up to its terminator.
bool same(const Settings& a, const Settings& b) {
    Settings x = a, y = b;
    strncpy(x.name, a.name, sizeof(x.name) - 1);
    strncpy(y.name, b.name, sizeof(y.name) - 1);
    return memcmp(&x, &y, sizeof(Settings)) == 0;
}

std::vector<int> keys() {
    std::vector<int> out;
    for(const KeyBinding& b : config_keys)
        out.push_back(b.key);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = [] {
        char name[] = "/tmp/gm-fuzz-config-XXXXXX";
        REQUIRE(mkdtemp(name));
        log_set_console(fopen("/dev/null", "w")); // the filter still runs on every warning
        return std::string(name);
    }();
    const std::string in = dir + "/in.ini", out = dir + "/out.ini", again = dir + "/again.ini";
    const std::string original((const char*)data, size);
    FILE* f = fopen(in.c_str(), "wb");
    REQUIRE(f);
    REQUIRE(fwrite(data, 1, size, f) == size);
    fclose(f);

    settings_defaults();
    config_reload(in.c_str());
    const Settings first = settings;
    const std::vector<int> first_keys = keys();
    REQUIRE(config_save(out.c_str()));
    const std::string saved = read_file(out);
    REQUIRE(keeps_every_line(original, saved));

    settings_defaults();
    config_reload(out.c_str());
    REQUIRE(same(settings, first));
    REQUIRE(keys() == first_keys);
    REQUIRE(config_save(again.c_str()));
    REQUIRE(read_file(again) == saved);

    // Changed values replace the ones the loader applied, wherever they sit in their lines.
    settings.volume = (settings.volume + 1) % (CONFIG_VOLUME_MAX + 1);
    snprintf(settings.name, sizeof(settings.name), "Fuzz%d", (int)(size % 100));
    config_keys[config_keys.count() - 1].key++;
    const Settings changed = settings;
    const std::vector<int> changed_keys = keys();
    REQUIRE(config_save(again.c_str()));
    settings_defaults();
    config_reload(again.c_str());
    REQUIRE(same(settings, changed));
    REQUIRE(keys() == changed_keys);
    return 0;
}
