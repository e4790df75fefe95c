/*
 * Gives clients text ranges, fonts and paragraph formats that are views: each holds a shared
 * TextBody and a span, and reads or writes the body on demand. A range makes its format views on
 * first request and keeps them until setting its text moves a fixed span. Because spans are
 * resolved again at each access, a view survives edits made elsewhere, but a fixed span then
 * covers whatever text now lies at its position. The second flag selects the TextRange2 family,
 * which has no Color or ActionSettings.
 */
#include "tavit/standins/powerpoint/TextRange.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

Font::Font(std::shared_ptr<TextBody> body, TextSpan span, bool second)
    : DispatchObject(Members(second)), body_(std::move(body)), span_(span) {
    if (!second) {
        // The colour accessors capture the body and the span instead of this, so a ColorFormat the
        // client still holds keeps working after its Font is gone.
        auto shared = body_;
        const TextSpan spanOfColor = span_;
        color_ = Make<ColorFormat>([shared, spanOfColor] { return shared->FirstFormat(spanOfColor).color; },
                                   [shared, spanOfColor](std::int32_t rgb) {
                                       shared->Apply(spanOfColor, [rgb](CharFormat& f) { f.color = rgb; });
                                   });
    }
}

const ClassMembers& Font::Members(bool second) {
    static const auto declare = [](ClassMembers& table, bool second) {
        detail::ClassDeclarations<Font> d(table);
        d.TriState(
            "Bold",
            [](Font& font) {
                const TextSpan r = font.body_->Resolve(font.span_);
                // An empty range has no characters to inspect, and the loop would leave all at
                // true and report bold, so the defaults answer instead.
                if (r.length == 0)
                    return font.body_->defaults.bold ? msoTrue : msoFalse;
                // Bold on every character gives msoTrue and on none msoFalse. For bold, plain,
                // bold the loop ends with any true and all false, which reads as msoTriStateMixed.
                bool any = false, all = true;
                for (std::size_t i = r.start; i < r.start + r.length; ++i) {
                    any = any || font.body_->formats[i].bold;
                    all = all && font.body_->formats[i].bold;
                }
                return all ? msoTrue : (any ? msoTriStateMixed : msoFalse);
            },
            [](Font& font, bool bold) {
                font.body_->Apply(font.span_, [bold](CharFormat& f) { f.bold = bold; });
            });
        // A mixed size reads as the size of the first character.
        d.Single(
            "Size", [](Font& font) { return font.body_->FirstFormat(font.span_).size; },
            [](Font& font, const Invocation& c, float size) {
                // Checked before Apply, so a refused size leaves the characters untouched.
                if (size < 1.0f || size > 4000.0f)
                    return detail::OutOfRange(c, u"Font.Size");
                font.body_->Apply(font.span_, [size](CharFormat& f) { f.size = size; });
                return S_OK;
            });
        d.String(
            "Name", [](Font& font) { return font.body_->FirstFormat(font.span_).fontName; },
            [](Font& font, std::u16string name) {
                font.body_->Apply(font.span_, [&](CharFormat& f) { f.fontName = name; });
            });
        if (!second)
            d.Child("Color", [](Font& font) { return font.color_.get(); });
    };
    static const ClassMembers first("Font", [](ClassMembers& table) { declare(table, false); });
    static const ClassMembers secondModel("Font2", [](ClassMembers& table) { declare(table, true); });
    return second ? secondModel : first;
}

ParagraphFormat::ParagraphFormat(std::shared_ptr<TextBody> body, TextSpan span, bool second)
    : DispatchObject(Members(second)), body_(std::move(body)), span_(span) {}

const ClassMembers& ParagraphFormat::Members(bool second) {
    // The two tables differ only in their class name, so declare takes no flag here and is passed
    // to both directly.
    static const auto declare = [](ClassMembers& table) {
        detail::ClassDeclarations<ParagraphFormat> d(table);
        d.Long(
            "Alignment",
            [](ParagraphFormat& p) {
                // Alignment is stored per character but belongs to paragraphs, so the span is
                // widened to the paragraphs it touches before reading.
                const TextSpan r = p.body_->Paragraphs(p.span_);
                // The widened stretch contains the span, so if it is empty the span is empty too,
                // and FirstFormat answers with the body's defaults.
                if (r.length == 0)
                    return p.body_->FirstFormat(p.span_).alignment;
                const std::int32_t first = p.body_->formats[r.start].alignment;
                for (std::size_t i = r.start; i < r.start + r.length; ++i)
                    if (p.body_->formats[i].alignment != first)
                        return ppAlignmentMixed;
                return first;
            },
            [](ParagraphFormat& p, const Invocation& c, std::int32_t alignment) {
                if (alignment < ppAlignLeft || alignment > ppAlignJustifyLow)
                    return detail::OutOfRange(c, u"ParagraphFormat.Alignment");
                TextSpan paragraphs = p.body_->Paragraphs(p.span_);
                // Paragraphs returns a fixed stretch even for a whole span. Passing Whole on lets
                // Apply see that the entire text is meant, not just a part that happens to cover
                // it.
                if (p.span_.whole)
                    paragraphs = TextSpan::Whole();
                p.body_->Apply(paragraphs, [alignment](CharFormat& f) { f.alignment = alignment; });
                return S_OK;
            });
    };
    static const ClassMembers first("ParagraphFormat", declare);
    static const ClassMembers secondModel("ParagraphFormat2", declare);
    return second ? secondModel : first;
}

TextRange::TextRange(std::shared_ptr<TextBody> body, TextSpan stretch, bool second)
    : DispatchObject(Members(second)), body_(std::move(body)), span_(stretch), second_(second) {}

const ClassMembers& TextRange::Members(bool second) {
    static const auto declare = [](ClassMembers& table, bool second) {
        detail::ClassDeclarations<TextRange> d(table);
        d.String(
            "Text", [](TextRange& t) { return t.textView(); },
            [](TextRange& t, std::u16string text) {
                // Must be resolved before Replace changes the text. A range at offset 9 of a
                // 5-character text inserts at 5, and the range then has to start at 5 as well.
                const TextSpan r = t.body_->Resolve(t.span_);
                t.body_->Replace(t.span_, text);
                // A whole span covers the new text by itself, so its views stay valid. A fixed one
                // has to be moved: setting the 5 characters at offset 6 of "Hello world" to "you"
                // leaves start 6 with length 3.
                if (!t.span_.whole) {
                    // The range now covers the new text; its format views follow it.
                    t.span_ = TextSpan::Part(r.start, text.size());
                    // Only this range's references are dropped. A Font the client already holds
                    // keeps the old span, while the next request makes one for the new span.
                    t.font_.reset();
                    t.paragraphFormat_.reset();
                    t.actionSettings_.reset();
                }
            });
        d.Long("Length", [](TextRange& t) { return static_cast<std::int32_t>(t.span().length); });
        // Spans count from zero and clients from one, so offset 6 reads as 7.
        d.Long("Start", [](TextRange& t) { return static_cast<std::int32_t>(t.span().start + 1); });
        // Characters(Start, Length), both optional, relative to this range, as PowerPoint documents them:
        // neither given is the whole range; Start alone is one character; Length alone starts at the
        // first character; a Start past the end gives the last character; a Length past the end is cut.
        d.Method("Characters", [](TextRange& t, const Invocation& c) {
            Arguments args(c, 2);
            const auto start = args.OptionalLong(0);
            const auto length = args.OptionalLong(1);
            if (!args.ok())
                return args.status();
            if ((start && *start < 1) || (length && *length < 0))
                return detail::OutOfRange(c, u"TextRange.Characters");
            const TextSpan r = t.span();
            std::size_t from = start ? static_cast<std::size_t>(*start - 1) : 0;
            // For a range of 5 characters at offset 4, Characters(3, 10) gives from 2 and count
            // 10. The count is then cut to 3, and the new range starts at 6.
            std::size_t count = length ? static_cast<std::size_t>(*length) : (start ? 1 : r.length);
            // Keeps from within the range so that the subtraction below cannot wrap. Start 9 in a
            // range of 5 becomes 4, the last character; in an empty range from is 0 and the count
            // is cut to 0.
            if (from >= r.length)
                from = r.length > 0 ? r.length - 1 : 0;
            count = std::min(count, r.length - from);
            // The result is a fixed stretch even when this range is whole, so it does not grow
            // with text added later.
            auto range = Make<TextRange>(t.body_, TextSpan::Part(r.start + from, count), t.second_);
            return c.ReturnDispatch(range.get());
        });
        d.Child("Font", [](TextRange& t) { return &t.font(); });
        d.Child("ParagraphFormat", [](TextRange& t) { return &t.paragraphFormat(); });
        if (!second)
            d.Child("ActionSettings", [](TextRange& t) { return t.actionSettings(); });
    };
    static const ClassMembers first("TextRange", [](ClassMembers& table) { declare(table, false); });
    static const ClassMembers secondModel("TextRange2", [](ClassMembers& table) { declare(table, true); });
    return second ? secondModel : first;
}

std::u16string TextRange::text() const {
    return std::u16string(textView());
}

// The view points into the body's own string and is valid only until that text changes. text()
// makes a copy for callers that need to keep it.
std::u16string_view TextRange::textView() const {
    const TextSpan r = span();
    return std::u16string_view(body_->text).substr(r.start, r.length);
}

// Made on first use from the current span. The Text setter drops it for a fixed range, so the
// returned reference should not be kept across an edit.
Font& TextRange::font() {
    if (!font_)
        font_ = Make<Font>(body_, span_, second_);
    return *font_;
}

ParagraphFormat& TextRange::paragraphFormat() {
    if (!paragraphFormat_)
        paragraphFormat_ = Make<ParagraphFormat>(body_, span_, second_);
    return *paragraphFormat_;
}

ActionSettings* TextRange::actionSettings() {
    // The TextRange2 table leaves this member out, and C++ callers get null for the same case.
    if (second_)
        return nullptr;
    if (!actionSettings_) {
        // Local copies are captured so that the link accessors keep the body alive and do not
        // depend on this range.
        auto body = body_;
        const TextSpan span = span_;
        actionSettings_ = Make<ActionSettings>(LinkAccess{
            [body, span](std::int32_t activation) {
                // Slot 1 is the mouse-over link, and any other activation value uses slot 0.
                // Reading looks at the first character only, while writing sets the link on the
                // full span.
                return body->FirstFormat(span).hyperlinks[activation == ppMouseOver ? 1 : 0];
            },
            [body, span](std::int32_t activation, const std::u16string& address) {
                body->Apply(
                    span, [&](CharFormat& f) { f.hyperlinks[activation == ppMouseOver ? 1 : 0] = address; });
            }});
    }
    return actionSettings_.get();
}

}  // namespace tavit::standins::powerpoint
