// The news tiles the practice services hand out: a wide banner and two square tiles.
#include "news_art.h"

#include "raster.h"

#include <cmath>

namespace {

// Draws three news tiles in code and saves them as PNG files. The tile functions start from a
// gradient made by sky, may add block hills, then paint shapes and lettering on top, so the order
// of calls decides what covers what. write_news_art draws and saves them one after another.
Image sky(int w, int h, Rgba top, Rgba bottom) {
    Image img(w, h);
    fill(img, sdf_box(0, 0, (float)w, (float)h), [&](float x, float y) {
        return linear_gradient(x, y, 0, 0, 0, (float)h, top, bottom);
    });
    return img;
}

// Rolling voxel hills: columns of blocks with a lighter top.
void hills(Image& img, Rgba ground, int block, float phase) {
    for(int x = 0; x < img.w; x += block) {
        float t = (float)x / (float)img.w;
        int height = (int)((0.25f + 0.12f * std::sin(t * 9.0f + phase) + 0.06f * std::sin(t * 23.0f)) * img.h);
        // Integer division rounds the height down to whole blocks. In the banner at x = 0, 0.3075
        // * 128 gives 39, which becomes 32, so the top block starts at y = 96.
        height = height / block * block;
        for(int y = img.h - height; y < img.h; y += block) {
            Rgba c = y == img.h - height ? shade(ground, 1.3f) : shade(ground, 0.85f + 0.15f * hash01(x, y));
            // The box stops one pixel short of the block size, so the sky shows through as a thin
            // joint between blocks.
            fill(img, sdf_box((float)x, (float)y, (float)(x + block - 1), (float)(y + block - 1)), c);
        }
    }
}

Image practice_banner() {
    Image img = sky(256, 128, rgb(40, 90, 170), rgb(150, 200, 240));
    hills(img, rgb(70, 140, 60), 8, 0.5f);
    fill_outlined(img, sdf_circle(232, 90, 12), rgb(255, 230, 120), rgb(255, 250, 200, 0.6f), 3);
    draw_label(img, "PRACTICE", 12, 12, 4, rgb(255, 255, 255));
    draw_label(img, "LOOPBACK", 14, 48, 2, rgb(230, 240, 255));
    return img;
}

Image update_tile() {
    Image img = sky(128, 128, rgb(20, 60, 30), rgb(60, 150, 70));
    fill_outlined(img, sdf_polygon({64, 20, 100, 64, 76, 64, 76, 104, 52, 104, 52, 64, 28, 64}), rgb(240, 250, 240),
                  rgb(20, 40, 20), 3);
    draw_label(img, "NEW", 40, 108, 2, rgb(255, 255, 255));
    return img;
}

Image maps_tile() {
    Image img = sky(128, 128, rgb(90, 60, 30), rgb(200, 160, 100));
    hills(img, rgb(120, 90, 60), 16, 2.0f);
    fill_outlined(img, sdf_box(30, 24, 98, 72, 4), rgb(250, 240, 210), rgb(60, 40, 20), 3);
    draw_label(img, "VXL", 46, 40, 3, rgb(60, 40, 20));
    return img;
}

} // namespace

bool write_news_art(const std::string& dir) {
    bool ok = write_png(practice_banner(), dir + "/practice.png");
    // The write stands before && ok so that it still runs after an earlier tile has failed.
    ok = write_png(update_tile(), dir + "/update.png") && ok;
    ok = write_png(maps_tile(), dir + "/maps.png") && ok;
    return ok;
}
