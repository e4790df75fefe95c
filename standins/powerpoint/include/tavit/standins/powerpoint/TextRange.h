// TextRange (and TextRange2, the same object in the second text model), Font and ParagraphFormat: views
// of a stretch of a shape's text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tavit/standins/powerpoint/ActionSettings.h"
#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/FillFormat.h"
#include "tavit/standins/powerpoint/TextBody.h"

namespace tavit::standins::powerpoint {

class Font final : public DispatchObject {
  public:
    Font(std::shared_ptr<TextBody> body, TextSpan span, bool second);
    ColorFormat* color() { return color_.get(); }

  private:
    static const ClassMembers& Members(bool second);

    std::shared_ptr<TextBody> body_;
    TextSpan span_;
    Ref<ColorFormat> color_;  // Font only; Font2 colours through its fill
};

class ParagraphFormat final : public DispatchObject {
  public:
    ParagraphFormat(std::shared_ptr<TextBody> body, TextSpan span, bool second);

  private:
    static const ClassMembers& Members(bool second);

    std::shared_ptr<TextBody> body_;
    TextSpan span_;
};

class TextRange final : public DispatchObject {
  public:
    // `second`: a TextRange2 of a TextFrame2 (no ActionSettings, Font2 without Color).
    TextRange(std::shared_ptr<TextBody> body, TextSpan span, bool second = false);
    TextBody& body() { return *body_; }
    TextSpan span() const { return body_->Resolve(span_); }
    std::u16string text() const;
    // The text as the body keeps it, valid until the body changes.
    std::u16string_view textView() const;
    Font& font();
    ParagraphFormat& paragraphFormat();
    ActionSettings* actionSettings();

  private:
    static const ClassMembers& Members(bool second);

    std::shared_ptr<TextBody> body_;
    TextSpan span_;
    bool second_;
    Ref<Font> font_;
    Ref<ParagraphFormat> paragraphFormat_;
    Ref<ActionSettings> actionSettings_;
};

}  // namespace tavit::standins::powerpoint
