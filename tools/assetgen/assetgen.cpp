// Writes the client's art into a runtime folder: glintmoor-assetgen <folder>; with --icon, the
// application icon at one size.
#include "icon_art.h"
#include "news_art.h"
#include "png_art.h"
#include <string>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// Picks one mode from the argument count and flag, hands the drawing to the art writers, and turns
// their bool results into exit codes: 0 done, 1 failed, 2 bad usage.
int main(int argc, char** argv) {
    if(argc == 3 && std::string(argv[1]) == "--sheet")
        return write_png_sheet(argv[2]) ? 0 : 1;
    if(argc == 4 && std::string(argv[1]) == "--icon") {
        int size = atoi(argv[2]);
        // atoi gives 0 for text that isn't a number, so the range check turns that away too, with
        // exit code 1 and nothing drawn.
        return size >= 16 && size <= 1024 && write_icon(argv[3], size) ? 0 : 1;
    }
    if(argc != 2) {
        fprintf(stderr, "usage: %s <runtime folder> | --sheet <preview.png> | --icon <size> <icon.png>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir + "/png/ui", ec);
    // Runs only after the first call succeeded, since a second call would overwrite its error in
    // ec.
    if(!ec)
        std::filesystem::create_directories(dir + "/png/news", ec);
    if(ec) {
        fprintf(stderr, "assetgen: cannot create %s/png/ui: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if(!write_png_art(dir) || !write_news_art(dir + "/png/news"))
        return 1;
    return 0;
}
