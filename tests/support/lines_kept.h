#pragma once
// Whether a saved config.ini still holds every line of the one read (the config tests and the
// config fuzz target ask it; header-only, as the fuzz target links no test support).
#include <string>
#include <vector>

// The lines of `text`, each with its terminator; the last may have none.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    for(size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Every line of `original` is in `saved`, in order, with what saving added between them (a last
// line without an end may have gained one).
inline bool keeps_every_line(const std::string& original, const std::string& saved) {
    std::vector<std::string> want = text_lines(original), have = text_lines(saved);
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
