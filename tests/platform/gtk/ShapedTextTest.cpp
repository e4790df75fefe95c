// A text shaped in pieces: the lines it calls final stay as they are while the rest is shaped, the lines
// cover the text in order, none wider than the width unless it holds one character, and the estimate of
// the lines still to come is close to what they turn out to be. Any bytes at all make one valid text, whose
// lines each lay out as one line of the text system and start wherever it breaks a paragraph. Headless:
// Pango's own font map.
#include "tavit/gtk/ShapedText.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <string>
#include <string_view>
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
        {"a log of short lines",
         repeatedText("2026-12-17 06:00:10.123 +0000 [info] installer: Retrying the download (attempt 2)\n",
                      64 * 1024)},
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

// A report of line breaks only (empty lines, or a space on each) is shaped a piece's worth of bytes at a
// time, as any other text: its first piece makes the first screen's lines and no more than a piece's worth,
// its estimate counts the rest, and shaped whole it has a line for each line break and one after the last.
TEST(ShapedText, AReportOfLineBreaksOnlyIsShapedAPieceAtATime) {
    const auto context =
        GObjectRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11");
    const int width = 272 * PANGO_SCALE;
    for (const std::string_view line :
         {std::string_view("\n"), std::string_view("\r\n"), std::string_view(" \n")}) {
        SCOPED_TRACE(::testing::PrintToString(line));
        const std::string report = repeatedText(std::string(line), std::size_t{1} << 20);
        const std::size_t breaks = report.size() / line.size();
        ShapedText first(report);
        first.shape_piece(context.get(), font);
        first.wrap(width);
        ASSERT_GE(first.lines().size(), 100u);
        EXPECT_LE(first.lines().back().end, ShapedText::kPieceBytes + line.size());
        EXPECT_NEAR(static_cast<double>(first.lines().size() + first.estimated()),
                    static_cast<double>(breaks + 1), breaks * 0.01);

        const std::string shorter = report.substr(0, 64 * 1024);
        ShapedText whole(shorter);
        std::size_t pieces = 0;
        while (!whole.shaped_whole()) {
            whole.shape_piece(context.get(), font);
            whole.wrap(width);
            ++pieces;
        }
        EXPECT_GE(pieces, shorter.size() / ShapedText::kPieceBytes);
        EXPECT_EQ(whole.lines().size(), shorter.size() / line.size() + 1);
        EXPECT_EQ(whole.estimated(), 0u);
    }
    pango_font_description_free(font);
}

// A tab reaches the next tab stop from the start of the line it stands on: each line, laid out on its own
// as it is drawn (with the text's tab stops), is as wide as the wrap measured it, and no wider than the
// width but for the white space that hangs past its end, at every width.
TEST(ShapedText, LinesWithTabsAreAsWideDrawnAsMeasuredAndStayInsideTheWidth) {
    const auto context =
        GObjectRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11");
    std::string report = "[Tavit for Mac v1.2.3, instance ID: 0f1e]\n";
    for (int line = 0; report.size() < 24 * 1024; ++line) {
        report += "2026-12-17\t06:00:" + std::to_string(10 + line % 50) + "\t[info]\tinstaller:\tattempt " +
                  std::to_string(line) +
                  (line % 3 == 0 ? "\t\tretrying the download of the add-in package" : "") +
                  (line % 7 == 0 ? "\tx\ty\tz\t" : "") + "\n";
    }
    for (const int pixels : {272, 200, 131, 97, 40}) {
        SCOPED_TRACE(pixels);
        const int width = pixels * PANGO_SCALE;
        ShapedText shaped(report);
        while (!shaped.shaped_whole()) {
            shaped.shape_piece(context.get(), font);
            shaped.wrap(width);
        }
        const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context.get()));
        pango_layout_set_font_description(layout.get(), font);
        shaped.set_tabs(layout.get());
        int tabbed = 0;
        for (const ShapedText::Line& line : shaped.lines()) {
            const std::string text = shaped.text().substr(line.begin, line.end - line.begin);
            tabbed += text.find('\t') != std::string::npos ? 1 : 0;
            pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
            PangoRectangle logical{};
            pango_layout_get_extents(layout.get(), nullptr, &logical);
            EXPECT_EQ(logical.width, line.width) << "the line at " << line.begin << " drawn: " << text;
            const std::string ink = text.substr(0, text.find_last_not_of(" \t") + 1);
            pango_layout_set_text(layout.get(), ink.data(), static_cast<int>(ink.size()));
            pango_layout_get_extents(layout.get(), nullptr, &logical);
            EXPECT_TRUE(logical.width <= width ||
                        g_utf8_strlen(ink.data(), static_cast<gssize>(ink.size())) <= 1)
                << "the line at " << line.begin << " is " << logical.width << " wide: " << text;
        }
        EXPECT_GT(tabbed, 100);
    }
    pango_font_description_free(font);
}

// Shapes `shaped` whole in pieces, wrapping after each as the widget does, and checks what any text must
// hold: one valid text without NUL; lines in order at character boundaries, only break characters between two
// paragraphs; each line laid out on its own one line of the text system; and a paragraph starting wherever
// the text system's breaking rules end one (a mandatory break), nowhere else.
void expectSoundLines(ShapedText& shaped, PangoContext* context, const PangoFontDescription* font,
                      int width) {
    while (!shaped.shaped_whole()) {
        shaped.shape_piece(context, font);
        shaped.wrap(width);
    }
    shaped.wrap(width);
    const std::string& text = shaped.text();
    ASSERT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
    ASSERT_EQ(text.find('\0'), std::string::npos);
    ASSERT_EQ(shaped.estimated(), 0u);
    const auto boundary = [&](std::size_t at) {
        return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    };
    // The text system's mandatory breaks, as the bytes they start (one more character after the text, so that
    // a break at its end tells from the end itself).
    const std::string followed = text + "x";
    const int characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    std::vector<PangoLogAttr> attributes(static_cast<std::size_t>(characters) + 2);
    pango_get_log_attrs(followed.data(), static_cast<int>(followed.size()), -1, pango_language_get_default(),
                        attributes.data(), characters + 2);
    std::vector<std::size_t> mandatory;
    const char* at = followed.data();
    for (int i = 0; i <= characters; at = g_utf8_next_char(at), ++i) {
        if (i > 0 && attributes[static_cast<std::size_t>(i)].is_mandatory_break) {
            mandatory.push_back(static_cast<std::size_t>(at - followed.data()));
        }
    }
    std::vector<std::size_t> starts;
    const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font);
    std::size_t previous = 0;
    for (std::size_t i = 0; i < shaped.lines().size(); ++i) {
        const ShapedText::Line& line = shaped.lines()[i];
        ASSERT_TRUE(line.begin >= previous && line.begin <= line.end && line.end <= text.size())
            << "line " << i;
        ASSERT_TRUE(boundary(line.begin) && boundary(line.end)) << "line " << i;
        if (i == 0) {
            EXPECT_EQ(line.begin, 0u);
        } else if (line.begin != previous) {
            starts.push_back(line.begin);
            for (char c : text.substr(previous, line.begin - previous)) {
                EXPECT_NE(std::string_view("\n\r\v\f\xC2\x85\xE2\x80\xA8\xA9").find(c),
                          std::string_view::npos)
                    << "between lines " << i - 1 << " and " << i;
            }
        }
        pango_layout_set_text(layout.get(), text.data() + line.begin,
                              static_cast<int>(line.end - line.begin));
        EXPECT_EQ(pango_layout_get_line_count(layout.get()), 1) << "line " << i << " drawn alone";
        previous = line.end;
    }
    EXPECT_EQ(previous, text.size());
    EXPECT_EQ(starts, mandatory);
}

std::string many(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(ShapedText, AnyBytesMakeOneValidTextWhoseLinesNeverBreakAgain) {
    const auto context =
        GObjectRef<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11");
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string mixed =
        "cafe\xCC\x81 n\xCC\x83 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xE2\x9C\x85";
    const std::string scripts =
        "\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9 \xD7\xA9\xD7\x92\xD7\x99\xD7\x90\xD7\x94 "
        "\xD8\xA7\xD9\x84\xD9\x85\xD9\x84\xD9\x81 (404)";
    const std::string world = "The install failed.\r\n\tkey:\tvalue\n" + mixed + "\n" + scripts + "\n";
    const std::string latin1 = "<html><body><h1>Fehler 500</h1><p>Datei f\xFCr \xC4nderung gel\xF6scht</p>\n";
    const struct {
        const char* name;
        std::string bytes;
        // What is shown; the bytes themselves when empty.
        std::string shown;
        // The lines at a wide width, where each paragraph is one; not checked when empty.
        std::vector<std::string> lines;
    } cases[] = {
        {"prose, 100 bytes",
         "The request to the service ended with HTTP 500 after three tries: try again in a while.",
         "",
         {}},
        {"CR LF, tabs, combining marks, emoji, CJK, Hebrew and Arabic",
         world,
         "",
         {"The install failed.", "\tkey:\tvalue", mixed, scripts, ""}},
        {"all of them, 128 KB", many(world, 128 * 1024 / world.size()), "", {}},
        {"an ISO-8859-1 server page",
         many(latin1, 3990 / latin1.size()),
         many("<html><body><h1>Fehler 500</h1><p>Datei f" + fffd + "r " + fffd + "nderung gel" + fffd +
                  "scht</p>\n",
              3990 / latin1.size()),
         {}},
        {"a Windows-1252 page", "\x93quoted\x94 \x80 5", fffd + "quoted" + fffd + " " + fffd + " 5", {}},
        {"30,000 bytes 0xFC", std::string(30000, '\xFC'), many(fffd, 30000), {}},
        {"a sequence cut at the end", "abc\xE6\x96", "abc" + fffd, {"abc" + fffd}},
        {"overlong forms", "a\xC0\xAF b \xE0\x80\xAF", "a" + many(fffd, 2) + " b " + many(fffd, 3), {}},
        {"encoded surrogates", "\xED\xA0\x80\xED\xB0\x80", many(fffd, 6), {}},
        {"NUL bytes", std::string("a\0b\0\0c", 6), "a" + fffd + "b" + fffd + fffd + "c", {}},
        {"escape sequences, a bell, a backspace, DEL and a C1 control",
         "\x1B[2J\x1B]0;t\x07" "a\x08\x7F\xC2\x9B"
         "1m",
         fffd + "[2J" + fffd + "]0;t" + fffd + "a" + fffd + fffd + fffd + "1m",
         {fffd + "[2J" + fffd + "]0;t" + fffd + "a" + fffd + fffd + fffd + "1m"}},
        {"a lone CR", "one\rtwo", "", {"one", "two"}},
        {"LINE SEPARATOR", "one\xE2\x80\xA8two", "", {"one", "two"}},
        {"PARAGRAPH SEPARATOR", "one\xE2\x80\xA9two", "", {"one", "two"}},
        {"form feed and vertical tab", "one\ftwo\vthree", "", {"one", "two", "three"}},
        {"NEL", "one\xC2\x85two", "", {"one", "two"}},
        {"breaks in a row", "a\r\rb\r\n\nc\n", "", {"a", "", "b", "", "c", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int width : {272 * PANGO_SCALE, 60 * PANGO_SCALE}) {
            SCOPED_TRACE(width / PANGO_SCALE);
            ShapedText shaped(c.bytes);
            EXPECT_EQ(shaped.text(), c.shown.empty() ? c.bytes : c.shown);
            expectSoundLines(shaped, context.get(), font, width);
            if (width == 272 * PANGO_SCALE && !c.lines.empty()) {
                std::vector<std::string> lines;
                for (const ShapedText::Line& line : shaped.lines()) {
                    lines.push_back(shaped.text().substr(line.begin, line.end - line.begin));
                }
                EXPECT_EQ(lines, c.lines);
            }
        }
    }
    pango_font_description_free(font);
}

}  // namespace
}  // namespace tavit::platform::gtk
