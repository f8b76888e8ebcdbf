// Reads arbitrary bytes as config.ini and saves them back: the save keeps every line it read, in
// order; what it wrote reads back as the same settings and bindings and saves again byte for byte.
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for(size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Every line of `original` is in `saved`, in order (a last line without an end may have gained one).
bool keeps_every_line(const std::string& original, const std::string& saved) {
    std::vector<std::string> want = lines_of(original), have = lines_of(saved);
    size_t j = 0;
    for(size_t i = 0; i < want.size(); i++) {
        bool last = i + 1 == want.size() && want[i].back() != '\n';
        while(j < have.size() && (last ? have[j].rfind(want[i], 0) != 0 : have[j] != want[i]))
            j++;
        if(j++ == have.size())
            return false;
    }
    return true;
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
    REQUIRE(memcmp(&settings, &first, sizeof(Settings)) == 0);
    REQUIRE(keys() == first_keys);
    REQUIRE(config_save(again.c_str()));
    REQUIRE(read_file(again) == saved);
    return 0;
}
