// The lines of text a drawing shows, read back from its pixels: the rows of a rectangle that hold ink (a
// pixel far from the rectangle's background, the colour at its top leading corner), grouped into runs one
// line each. Lines of the same letters give the same runs, so the distance between their tops is the text's
// line step.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tavit::platform::gtk::testing {

struct DrawnRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct InkRun {
    int top = 0;
    int bottom = 0;
};

// The runs of inked rows inside `rect` of `texture`, top to bottom, in the texture's coordinates.
inline std::vector<InkRun> ink_runs(GdkTexture* texture, const DrawnRect& rect) {
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    const int left = std::clamp(static_cast<int>(rect.x), 0, width);
    const int right = std::clamp(static_cast<int>(rect.x + rect.width), 0, width);
    const int top = std::clamp(static_cast<int>(rect.y), 0, height);
    const int bottom = std::clamp(static_cast<int>(rect.y + rect.height), 0, height);
    const auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; };
    if (left >= right || top >= bottom) {
        return {};
    }
    const guchar* background = at(left, top);
    std::vector<InkRun> runs;
    bool in_run = false;
    for (int y = top; y < bottom; ++y) {
        bool inked = false;
        for (int x = left; x < right && !inked; ++x) {
            const guchar* pixel = at(x, y);
            // Premultiplied B, G, R, A: the drawing is opaque. Faint edges of a glyph are not ink.
            inked = std::abs(pixel[0] - background[0]) + std::abs(pixel[1] - background[1]) +
                        std::abs(pixel[2] - background[2]) >
                    192;
        }
        if (inked && !in_run) {
            runs.push_back({y, y});
        }
        if (inked) {
            runs.back().bottom = y;
        }
        in_run = inked;
    }
    return runs;
}

// The mean distance between the tops of consecutive runs; 0 with fewer than two.
inline double line_step(const std::vector<InkRun>& runs) {
    if (runs.size() < 2) {
        return 0;
    }
    return static_cast<double>(runs.back().top - runs.front().top) / static_cast<double>(runs.size() - 1);
}

}  // namespace tavit::platform::gtk::testing
