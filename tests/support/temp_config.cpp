/*
 * Writes the given text to config.ini in the scratch working folder, then loads it over freshly
 * reset settings; file() reads the file back through the scratch folder's path.
 */
#include "support/temp_config.h"

#include <doctest/doctest.h>

#include <cstdio>

TempConfig::TempConfig(std::string_view text) {
    FILE* f = fopen("config.ini", "wb");
    REQUIRE(f);
    REQUIRE(fwrite(text.data(), 1, text.size(), f) == text.size());
    fclose(f);
    settings_defaults();
    config_reload("config.ini");
}

std::string TempConfig::file() const {
    std::string s;
    if(FILE* f = fopen((dir / "config.ini").c_str(), "r")) {
        char buf[1024];
        while(size_t n = fread(buf, 1, sizeof(buf), f))
            s.append(buf, n);
        fclose(f);
    }
    return s;
}
