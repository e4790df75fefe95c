// TextFrame and TextFrame2: two views of one shape's text body (margins, anchor, auto-size, text).
#pragma once

#include <memory>

#include "tavit/standins/powerpoint/DispatchObject.h"
#include "tavit/standins/powerpoint/TextBody.h"
#include "tavit/standins/powerpoint/TextRange.h"

namespace tavit::standins::powerpoint {

class TextFrame final : public DispatchObject {
  public:
    // `second`: the TextFrame2 view (MsoAutoSize values, a TextRange2).
    TextFrame(std::shared_ptr<TextBody> body, bool second = false);
    TextBody& body() { return *body_; }
    TextRange& textRange() { return *textRange_; }

  private:
    static const ClassMembers& Members(bool second);

    std::shared_ptr<TextBody> body_;
    Ref<TextRange> textRange_;
};

}  // namespace tavit::standins::powerpoint
