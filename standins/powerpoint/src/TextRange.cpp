#include "tavit/standins/powerpoint/TextRange.h"

#include <algorithm>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

Font::Font(std::shared_ptr<TextBody> body, TextSpan span, bool second)
    : DispatchObject(second ? "Font2" : "Font"), body_(std::move(body)), span_(span) {
    detail::TriStateProperty(
        *this, "Bold",
        [this] {
            const TextSpan r = body_->Resolve(span_);
            if (r.length == 0)
                return body_->defaults.bold ? msoTrue : msoFalse;
            bool any = false, all = true;
            for (std::size_t i = r.start; i < r.start + r.length; ++i) {
                any = any || body_->formats[i].bold;
                all = all && body_->formats[i].bold;
            }
            return all ? msoTrue : (any ? msoTriStateMixed : msoFalse);
        },
        [this](bool bold) { body_->Apply(span_, [bold](CharFormat& f) { f.bold = bold; }); });
    // A mixed size reads as the size of the first character.
    detail::SingleProperty(
        *this, "Size", [this] { return body_->FirstFormat(span_).size; },
        [this](const Invocation& c, float size) {
            if (size < 1.0f || size > 4000.0f)
                return detail::OutOfRange(c, u"Font.Size");
            body_->Apply(span_, [size](CharFormat& f) { f.size = size; });
            return S_OK;
        });
    detail::StringProperty(
        *this, "Name", [this] { return body_->FirstFormat(span_).fontName; },
        [this](std::u16string name) { body_->Apply(span_, [&](CharFormat& f) { f.fontName = name; }); });
    if (!second) {
        auto shared = body_;
        const TextSpan span = span_;
        color_ = Make<ColorFormat>([shared, span] { return shared->FirstFormat(span).color; },
                                   [shared, span](std::int32_t rgb) {
                                       shared->Apply(span, [rgb](CharFormat& f) { f.color = rgb; });
                                   });
        detail::ChildProperty<ColorFormat>(*this, "Color", [this] { return color_.get(); });
    }
}

ParagraphFormat::ParagraphFormat(std::shared_ptr<TextBody> body, TextSpan span, bool second)
    : DispatchObject(second ? "ParagraphFormat2" : "ParagraphFormat"), body_(std::move(body)), span_(span) {
    detail::LongProperty(
        *this, "Alignment",
        [this] {
            const TextSpan r = body_->Paragraphs(span_);
            if (r.length == 0)
                return body_->FirstFormat(span_).alignment;
            const std::int32_t first = body_->formats[r.start].alignment;
            for (std::size_t i = r.start; i < r.start + r.length; ++i)
                if (body_->formats[i].alignment != first)
                    return ppAlignmentMixed;
            return first;
        },
        [this](const Invocation& c, std::int32_t alignment) {
            if (alignment < ppAlignLeft || alignment > ppAlignJustifyLow)
                return detail::OutOfRange(c, u"ParagraphFormat.Alignment");
            TextSpan paragraphs = body_->Paragraphs(span_);
            if (span_.whole)
                paragraphs = TextSpan::Whole();
            body_->Apply(paragraphs, [alignment](CharFormat& f) { f.alignment = alignment; });
            return S_OK;
        });
}

TextRange::TextRange(std::shared_ptr<TextBody> body, TextSpan stretch, bool second)
    : DispatchObject(second ? "TextRange2" : "TextRange"),
      body_(std::move(body)),
      span_(stretch),
      second_(second) {
    detail::StringProperty(
        *this, "Text", [this] { return textView(); },
        [this](std::u16string text) {
            const TextSpan r = body_->Resolve(span_);
            body_->Replace(span_, text);
            if (!span_.whole) {
                // The range now covers the new text; its format views follow it.
                span_ = TextSpan::Part(r.start, text.size());
                font_.reset();
                paragraphFormat_.reset();
                actionSettings_.reset();
            }
        });
    detail::LongProperty(*this, "Length", [this] { return static_cast<std::int32_t>(span().length); });
    detail::LongProperty(*this, "Start", [this] { return static_cast<std::int32_t>(span().start + 1); });
    // Characters(Start, Length), both optional, relative to this range, as PowerPoint documents them:
    // neither given is the whole range; Start alone is one character; Length alone starts at the
    // first character; a Start past the end gives the last character; a Length past the end is cut.
    AddMethod("Characters", [this](const Invocation& c) {
        Arguments args(c, 2);
        const auto start = args.OptionalLong(0);
        const auto length = args.OptionalLong(1);
        if (!args.ok())
            return args.status();
        if ((start && *start < 1) || (length && *length < 0))
            return detail::OutOfRange(c, u"TextRange.Characters");
        const TextSpan r = span();
        std::size_t from = start ? static_cast<std::size_t>(*start - 1) : 0;
        std::size_t count = length ? static_cast<std::size_t>(*length) : (start ? 1 : r.length);
        if (from >= r.length)
            from = r.length > 0 ? r.length - 1 : 0;
        count = std::min(count, r.length - from);
        auto range = Make<TextRange>(body_, TextSpan::Part(r.start + from, count), second_);
        return c.ReturnDispatch(range.get());
    });
    detail::ChildProperty<Font>(*this, "Font", [this] { return &font(); });
    detail::ChildProperty<ParagraphFormat>(*this, "ParagraphFormat", [this] { return &paragraphFormat(); });
    if (!second_)
        detail::ChildProperty<ActionSettings>(*this, "ActionSettings", [this] { return actionSettings(); });
}

std::u16string TextRange::text() const {
    return std::u16string(textView());
}

std::u16string_view TextRange::textView() const {
    const TextSpan r = span();
    return std::u16string_view(body_->text).substr(r.start, r.length);
}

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
    if (second_)
        return nullptr;
    if (!actionSettings_) {
        auto body = body_;
        const TextSpan span = span_;
        actionSettings_ = Make<ActionSettings>(LinkAccess{
            [body, span](std::int32_t activation) {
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
