// The text model of the error details: arbitrary bytes (a server's answer, a path, a log) shaped in pieces
// and wrapped after each at an arbitrary width, and wrapped once more at a second width, headless (the text
// system's own font map, no display). The text it shows is valid UTF-8 without NUL or another control
// character than the tab and the line breaks, the bytes themselves when they are such; the lines it calls
// final stay as they are while the rest is shaped; they lie in order at the text's character boundaries with
// only break characters between two paragraphs; and each laid out on its own is one line of the text system.
#include <fuzzer/FuzzedDataProvider.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/gtk/ShapedText.h"

namespace {

using tavit::platform::gtk::GObjectRef;
using tavit::platform::gtk::ShapedText;

bool same(const ShapedText::Line& a, const ShapedText::Line& b) {
    return a.begin == b.begin && a.end == b.end && a.width == b.width;
}

bool boundary(const std::string& text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool only_breaks(std::string_view between) {
    return !between.empty() &&
           between.find_first_not_of("\n\r\v\f\xC2\x85\xE2\x80\xA8\xA9") == std::string_view::npos;
}

void check_lines(const ShapedText& shaped, PangoLayout* layout) {
    const std::string& text = shaped.text();
    std::size_t previous = 0;
    for (std::size_t i = 0; i < shaped.lines().size(); ++i) {
        const ShapedText::Line& line = shaped.lines()[i];
        FUZZ_CHECK(line.begin >= previous && line.begin <= line.end && line.end <= text.size(),
                   "lines in order");
        FUZZ_CHECK(boundary(text, line.begin) && boundary(text, line.end), "lines at character boundaries");
        FUZZ_CHECK(line.begin == previous ||
                       (i > 0 && only_breaks(std::string_view(text).substr(previous, line.begin - previous))),
                   "only break characters between paragraphs");
        pango_layout_set_text(layout, text.data() + line.begin, static_cast<int>(line.end - line.begin));
        FUZZ_CHECK(pango_layout_get_line_count(layout) == 1, "a line drawn alone is one line");
        previous = line.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PangoContext* const context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    static PangoFontDescription* const fonts[] = {pango_font_description_from_string("Monospace 11"),
                                                  pango_font_description_from_string("Sans 13")};
    FuzzedDataProvider input(data, size);
    const PangoFontDescription* font = fonts[input.ConsumeIntegralInRange(0, 1)];
    const int width = input.ConsumeIntegralInRange(1, 400) * PANGO_SCALE;
    const int second_width = input.ConsumeIntegralInRange(1, 400) * PANGO_SCALE;
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    ShapedText shaped(bytes);
    const std::string& text = shaped.text();
    FUZZ_CHECK(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr), "valid UTF-8");
    // A control character other than the tab and the line breaks (LF, VT, FF, CR, NEL).
    const auto shown_control = [](gunichar c) {
        return (c < 0x20 && !(c == '\t' || (c >= '\n' && c <= '\r'))) ||
               (c >= 0x7F && c <= 0x9F && c != 0x85);
    };
    bool controls = false;
    for (const char* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
        controls = controls || shown_control(g_utf8_get_char(at));
    }
    FUZZ_CHECK(text.find('\0') == std::string::npos, "no NUL");
    FUZZ_CHECK(!controls, "no control character but the tab and the line breaks");
    bool bytes_controls = bytes.find('\0') != std::string::npos;
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
        for (const char* at = bytes.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
            bytes_controls = bytes_controls || shown_control(g_utf8_get_char(at));
        }
        if (!bytes_controls) {
            FUZZ_CHECK(text == bytes, "valid bytes shown as they are");
        }
    }

    std::vector<ShapedText::Line> final_lines;
    std::size_t pieces = 0;
    while (!shaped.shaped_whole()) {
        shaped.shape_piece(context, font);
        shaped.wrap(width);
        FUZZ_CHECK(++pieces <= text.size() + 1, "every piece shapes some of the text");
        FUZZ_CHECK(shaped.lines().size() >= final_lines.size(), "final lines stay");
        for (std::size_t i = 0; i < final_lines.size(); ++i) {
            FUZZ_CHECK(same(shaped.lines()[i], final_lines[i]), "final lines stay as they are");
        }
        FUZZ_CHECK(shaped.estimated() > 0 || shaped.shaped_whole(), "the rest is estimated");
        final_lines = shaped.lines();
    }
    shaped.wrap(width);
    FUZZ_CHECK(shaped.estimated() == 0, "nothing estimated once shaped whole");
    FUZZ_CHECK(!shaped.lines().empty() && shaped.lines().back().end == text.size(),
               "the lines reach the end");

    const auto layout = GObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), font);
    check_lines(shaped, layout.get());
    shaped.wrap(second_width);
    FUZZ_CHECK(shaped.estimated() == 0, "nothing estimated at another width");
    check_lines(shaped, layout.get());
    return 0;
}
