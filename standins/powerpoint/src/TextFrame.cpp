#include "tavit/standins/powerpoint/TextFrame.h"

#include "Members.h"

namespace tavit::standins::powerpoint {

TextFrame::TextFrame(std::shared_ptr<TextBody> body, bool second)
    : DispatchObject(second ? "TextFrame2" : "TextFrame"),
      body_(std::move(body)),
      textRange_(Make<TextRange>(body_, TextSpan::Whole(), second)) {
    for (auto [member, field] :
         {std::pair{"MarginLeft", &TextBody::marginLeft}, std::pair{"MarginRight", &TextBody::marginRight},
          std::pair{"MarginTop", &TextBody::marginTop}, std::pair{"MarginBottom", &TextBody::marginBottom}}) {
        const std::u16string where = ToU16(className() + "." + member);
        detail::SingleProperty(
            *this, member, [this, field] { return (*body_).*field; },
            [this, field, where](const Invocation& c, float value) {
                if (value < 0.0f || value > 4000.0f)
                    return detail::OutOfRange(c, where);
                (*body_).*field = value;
                return S_OK;
            });
    }
    detail::LongProperty(
        *this, "VerticalAnchor", [this] { return body_->verticalAnchor; },
        [this](const Invocation& c, std::int32_t anchor) {
            if (anchor < msoAnchorTop || anchor > 5)
                return detail::OutOfRange(c, u"TextFrame.VerticalAnchor");
            body_->verticalAnchor = anchor;
            return S_OK;
        });
    if (second) {
        detail::LongProperty(
            *this, "AutoSize", [this] { return body_->autoSize; },
            [this](const Invocation& c, std::int32_t autoSize) {
                if (autoSize < msoAutoSizeNone || autoSize > msoAutoSizeTextToFitShape)
                    return detail::OutOfRange(c, u"TextFrame2.AutoSize");
                body_->autoSize = autoSize;
                return S_OK;
            });
    } else {
        // PpAutoSize knows "none" and "shape to fit text"; text shrunk to fit the shape reads as mixed.
        detail::LongProperty(
            *this, "AutoSize",
            [this] {
                return body_->autoSize == msoAutoSizeTextToFitShape ? msoTriStateMixed : body_->autoSize;
            },
            [this](const Invocation& c, std::int32_t autoSize) {
                if (autoSize != msoAutoSizeNone && autoSize != msoAutoSizeShapeToFitText)
                    return detail::OutOfRange(c, u"TextFrame.AutoSize");
                body_->autoSize = autoSize;
                return S_OK;
            });
    }
    detail::TriStateProperty(
        *this, "WordWrap", [this] { return body_->wordWrap ? msoTrue : msoFalse; },
        [this](bool wrap) { body_->wordWrap = wrap; });
    detail::TriStateProperty(*this, "HasText", [this] { return body_->text.empty() ? msoFalse : msoTrue; });
    detail::ChildProperty<TextRange>(*this, "TextRange", [this] { return textRange_.get(); });
}

}  // namespace tavit::standins::powerpoint
