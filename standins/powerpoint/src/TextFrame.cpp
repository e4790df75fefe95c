/*
 * Presents the layout settings and text of a shared TextBody as a text frame in two flavours,
 * TextFrame and TextFrame2, chosen by the second flag. The frame keeps no settings itself: getters
 * and setters go straight to the body, so frames over the same body agree. Its text range is made
 * once, over the whole span, and the same object is handed out on each request.
 */
#include "tavit/standins/powerpoint/TextFrame.h"

#include "Members.h"

namespace tavit::standins::powerpoint {

// The text range is built from the member body_, because the parameter is empty after the move.
// This needs body_ to be declared before textRange_ in the class.
TextFrame::TextFrame(std::shared_ptr<TextBody> body, bool second)
    : DispatchObject(Members(second)),
      body_(std::move(body)),
      textRange_(Make<TextRange>(body_, TextSpan::Whole(), second)) {}

const ClassMembers& TextFrame::Members(bool second) {
    // Being static, declare can be called from the two table lambdas without a capture. Both
    // tables are created on the first call, whichever flavour was asked for.
    static const auto declare = [](ClassMembers& table, bool second) {
        detail::ClassDeclarations<TextFrame> d(table);
        for (auto [member, field] :
             {std::pair{"MarginLeft", &TextBody::marginLeft},
              std::pair{"MarginRight", &TextBody::marginRight}, std::pair{"MarginTop", &TextBody::marginTop},
              std::pair{"MarginBottom", &TextBody::marginBottom}}) {
            // Built from the class name, so a refused margin is reported under the flavour the
            // client used, such as TextFrame2.MarginLeft. The setter captures its own copy because
            // it outlives the loop.
            const std::u16string where = ToU16(table.className() + "." + member);
            d.Single(
                member, [field](TextFrame& f) { return (*f.body_).*field; },
                [field, where](TextFrame& f, const Invocation& c, float value) {
                    if (value < 0.0f || value > 4000.0f)
                        return detail::OutOfRange(c, where);
                    (*f.body_).*field = value;
                    return S_OK;
                });
        }
        d.Long(
            "VerticalAnchor", [](TextFrame& f) { return f.body_->verticalAnchor; },
            [](TextFrame& f, const Invocation& c, std::int32_t anchor) {
                if (anchor < msoAnchorTop || anchor > 5)
                    return detail::OutOfRange(c, u"TextFrame.VerticalAnchor");
                f.body_->verticalAnchor = anchor;
                return S_OK;
            });
        if (second) {
            d.Long(
                "AutoSize", [](TextFrame& f) { return f.body_->autoSize; },
                [](TextFrame& f, const Invocation& c, std::int32_t autoSize) {
                    if (autoSize < msoAutoSizeNone || autoSize > msoAutoSizeTextToFitShape)
                        return detail::OutOfRange(c, u"TextFrame2.AutoSize");
                    f.body_->autoSize = autoSize;
                    return S_OK;
                });
        } else {
            // PpAutoSize knows "none" and "shape to fit text"; text shrunk to fit the shape reads as mixed.
            d.Long(
                "AutoSize",
                [](TextFrame& f) {
                    return f.body_->autoSize == msoAutoSizeTextToFitShape ? msoTriStateMixed
                                                                          : f.body_->autoSize;
                },
                [](TextFrame& f, const Invocation& c, std::int32_t autoSize) {
                    // A frame that reads as mixed cannot have that value written back: it is
                    // refused, and the stored mode stays as it was.
                    if (autoSize != msoAutoSizeNone && autoSize != msoAutoSizeShapeToFitText)
                        return detail::OutOfRange(c, u"TextFrame.AutoSize");
                    f.body_->autoSize = autoSize;
                    return S_OK;
                });
        }
        d.TriState(
            "WordWrap", [](TextFrame& f) { return f.body_->wordWrap ? msoTrue : msoFalse; },
            [](TextFrame& f, bool wrap) { f.body_->wordWrap = wrap; });
        // Has no setter, and tests only for emptiness, so a single space already counts as text.
        d.TriState("HasText", [](TextFrame& f) { return f.body_->text.empty() ? msoFalse : msoTrue; });
        d.Child("TextRange", [](TextFrame& f) { return f.textRange_.get(); });
    };
    static const ClassMembers first("TextFrame", [](ClassMembers& table) { declare(table, false); });
    static const ClassMembers secondModel("TextFrame2", [](ClassMembers& table) { declare(table, true); });
    return second ? secondModel : first;
}

}  // namespace tavit::standins::powerpoint
