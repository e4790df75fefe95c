// A text shaped in pieces: the lines it calls final stay as they are while the rest is shaped, the lines
// cover the text in order, none wider than the width unless it holds one character, and the estimate of
// the lines still to come is close to what they turn out to be. Headless: Pango's own font map.
#include "tavit/gtk/ShapedText.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tavit/gtk/GObjectOwners.h"

namespace tavit::platform::gtk {
namespace {

std::string repeatedText(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

bool same(const ShapedText::Line& a, const ShapedText::Line& b) {
    return a.begin == b.begin && a.end == b.end && a.width == b.width;
}

TEST(ShapedText, ItsFinalLinesStayAsTheRestIsShapedAndItsEstimateIsClose) {
    const auto context =
        GObjectRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11");
    const int width = 272 * PANGO_SCALE;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"64 KB without a break opportunity",
         "[Tavit, instance ID: 0f1e]\n" + repeatedText("%E6%96%87", 64 * 1024)},
        {"words in one long paragraph",
         repeatedText("The download failed after three tries, and again. ", 20 * 1024)},
        {"many short paragraphs", repeatedText("a line of the log\n\n", 20 * 1024)},
        {"ideographs", repeatedText("文件夹", 20 * 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShapedText shaped(c.text);
        std::vector<ShapedText::Line> seen;
        std::size_t first_estimate = 0;
        int pieces = 0;
        while (!shaped.shaped_whole()) {
            shaped.shape_piece(context.get(), font);
            shaped.wrap(width);
            ++pieces;
            if (pieces == 1) {
                first_estimate = shaped.lines().size() + shaped.estimated();
            }
            // What was final before is final now, unchanged.
            ASSERT_GE(shaped.lines().size(), seen.size());
            for (std::size_t i = 0; i < seen.size(); ++i) {
                ASSERT_TRUE(same(shaped.lines()[i], seen[i])) << "line " << i << " after piece " << pieces;
            }
            seen = shaped.lines();
        }
        EXPECT_GT(pieces, 1);
        EXPECT_EQ(shaped.estimated(), 0u);
        const std::size_t lines = shaped.lines().size();
        EXPECT_NEAR(static_cast<double>(first_estimate), static_cast<double>(lines), lines * 0.1);
        // In order, each line where the one before it ended or past a line feed; as wide as the width at
        // most (white space at its end hangs past it), unless it holds one character.
        const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context.get()));
        pango_layout_set_font_description(layout.get(), font);
        std::size_t at = 0;
        for (const ShapedText::Line& line : shaped.lines()) {
            ASSERT_GE(line.begin, at);
            EXPECT_EQ(c.text.substr(at, line.begin - at).find_first_not_of('\n'), std::string::npos);
            std::string ink = c.text.substr(line.begin, line.end - line.begin);
            ink.erase(ink.find_last_not_of(' ') + 1);
            pango_layout_set_text(layout.get(), ink.data(), static_cast<int>(ink.size()));
            PangoRectangle logical{};
            pango_layout_get_extents(layout.get(), nullptr, &logical);
            EXPECT_TRUE(logical.width <= width ||
                        g_utf8_strlen(ink.data(), static_cast<gssize>(ink.size())) <= 1)
                << "line at " << line.begin;
            at = line.end;
        }
        EXPECT_EQ(at, c.text.size());
    }
    pango_font_description_free(font);
}

}  // namespace
}  // namespace tavit::platform::gtk
