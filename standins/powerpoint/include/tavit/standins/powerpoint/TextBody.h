// The text of a shape with its character and paragraph formatting, shared by the shape's text frames
// and by every text range a caller holds (a range stays usable after its shape is gone).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavit/standins/powerpoint/Constants.h"

namespace tavit::standins::powerpoint {

struct CharFormat {
    float size = 18.0f;
    bool bold = false;
    std::int32_t color = 0x000000;
    std::u16string fontName = u"Calibri";
    std::int32_t alignment = ppAlignLeft;        // of the character's paragraph
    std::array<std::u16string, 2> hyperlinks{};  // mouse click, mouse over
    bool operator==(const CharFormat&) const = default;
};

// A stretch of the text: 0-based start and length, or the whole text whatever its length.
struct TextSpan {
    std::size_t start = 0;
    std::size_t length = 0;
    bool whole = true;
    static TextSpan Whole() { return {}; }
    static TextSpan Part(std::size_t start, std::size_t length) { return {start, length, false}; }
};

struct TextBody {
    std::u16string text;
    std::vector<CharFormat> formats;  // one per character of `text`
    CharFormat defaults;              // for text typed into an empty frame
    float marginLeft = 7.2f, marginRight = 7.2f, marginTop = 3.6f, marginBottom = 3.6f;
    std::int32_t verticalAnchor = msoAnchorTop;
    std::int32_t autoSize = msoAutoSizeNone;  // MsoAutoSize
    bool wordWrap = true;

    // The span clamped to the current text.
    TextSpan Resolve(TextSpan span) const;
    // Replaces a stretch; new characters take the format of the first replaced character (or of the one
    // before, or the defaults).
    void Replace(TextSpan span, const std::u16string& replacement);
    // The span grown to whole paragraphs (paragraphs end at CR or LF).
    TextSpan Paragraphs(TextSpan span) const;
    // The format of the span's first character (or of the defaults when it is empty).
    const CharFormat& FirstFormat(TextSpan span) const;
    // Applies `change` to every character of the span; for the whole text also to the defaults.
    template <typename Change>
    void Apply(TextSpan span, Change change) {
        const TextSpan r = Resolve(span);
        for (std::size_t i = r.start; i < r.start + r.length; ++i)
            change(formats[i]);
        if (span.whole || text.empty())
            change(defaults);
    }

    std::string Utf8() const;
    void SetUtf8(const std::string& utf8) { Replace(TextSpan::Whole(), ToU16Text(utf8)); }

  private:
    static std::u16string ToU16Text(const std::string& utf8);
};

}  // namespace tavit::standins::powerpoint
