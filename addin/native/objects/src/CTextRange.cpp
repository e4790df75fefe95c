/*
 * Replaces a range's text, leads to its font, paragraph and action settings, and cuts out
 * sub-ranges by character position.
 */
#include "tavit/native/objects/CTextRange.h"

#include "tavit/native/objects/CActionSettings.h"
#include "tavit/native/objects/CFont.h"
#include "tavit/native/objects/CParagraphFormat.h"

namespace tavit::native {

void CTextRange::Text(const std::string& value) const {
    const BstrArgument text(value);
    Discard(Set("Text", text.get()));
}

CFont CTextRange::Font() const {
    return CallPropertyGetUnsafe<CFont>("Font");
}

CParagraphFormat CTextRange::ParagraphFormat() const {
    return CallPropertyGetUnsafe<CParagraphFormat>("ParagraphFormat");
}

CActionSettings CTextRange::ActionSettings() const {
    return CallPropertyGetUnsafe<CActionSettings>("ActionSettings");
}

// On the text "Slide", Characters(3, 2) covers "id". Length is passed before start because COM
// arguments are reversed.
CTextRange CTextRange::Characters(int start, int length) const {
    std::optional<CTextRange> range =
        CallMethod<CTextRange>("Characters", MakeVariantLong(length), MakeVariantLong(start));
    // The return type has no empty state, so a missing range is logged and thrown; past this check
    // the dereference is valid.
    if (!range) {
        const std::string text =
            fmt::format("Characters({}, {}) of {} returned no text range.", start, length, name());
        NATIVE_LOG_ERROR(g_log_app, "%{public}s", text.c_str());
        throw std::runtime_error(text);
    }
    return *range;
}

}  // namespace tavit::native
