#include "tavit/standins/powerpoint/Windows.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"
#include "tavit/standins/powerpoint/Presentation.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// --- View -----------------------------------------------------------------------------------------

View::View(Presentation* presentation) : DispatchObject("View"), presentation_(presentation) {
    detail::ObjectProperty(*this, "Slide", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        Slide* shown = slide();
        if (!shown) {
            *error = c.RaiseException(E_FAIL, u"View.Slide : There is no slide in the view.");
            return nullptr;
        }
        return shown->dispatch();
    });
    AddMethod("GotoSlide", [this](const Invocation& c) {
        Arguments args(c, 1);
        const std::int32_t index = args.Long(0);
        if (!args.ok())
            return args.status();
        if (!presentation_)
            return detail::ObjectGone(c, u"View.GotoSlide");
        if (!presentation_->slides().At(index))
            return detail::OutOfRange(c, u"View.GotoSlide");
        GotoSlide(index);
        return S_OK;
    });
    detail::LongProperty(*this, "ViewType", [] { return 9; });  // ppViewNormal
}

Slide* View::slide() const {
    if (!presentation_)
        return nullptr;
    Slides& slides = presentation_->slides();
    if (Slide* chosen = slides.FindBySlideId(slideId_))
        return chosen;
    if (slides.items().empty())
        return nullptr;
    const auto count = static_cast<std::int32_t>(slides.items().size());
    return slides.At(std::min(std::max(index_, 1), count));
}

void View::GotoSlide(std::int32_t index) {
    if (!presentation_)
        return;
    if (Slide* slide = presentation_->slides().At(index)) {
        slideId_ = slide->slideId();
        index_ = index;
    }
}

// --- DocumentWindow, DocumentWindows --------------------------------------------------------------

DocumentWindow::DocumentWindow(Presentation* presentation, std::string caption)
    : DispatchObject("DocumentWindow"),
      presentation_(presentation),
      caption_(std::move(caption)),
      view_(Make<View>(presentation)) {
    detail::StringProperty(*this, "Caption", [this] { return ToU16(caption_); });
    detail::ChildProperty<View>(*this, "View", [this] { return view_.get(); });
    detail::ObjectProperty(*this, "Presentation", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!presentation_) {
            *error = detail::ObjectGone(c, u"DocumentWindow.Presentation");
            return nullptr;
        }
        return presentation_->dispatch();
    });
    AddMethod("Activate", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        if (!presentation_ || !presentation_->application())
            return detail::ObjectGone(c, u"DocumentWindow.Activate");
        presentation_->application()->SetActiveWindow(this);
        return S_OK;
    });
}

DocumentWindow::~DocumentWindow() {
    view_->Detach();
}

void DocumentWindow::Detach() {
    presentation_ = nullptr;
    view_->Detach();
}

DocumentWindows::DocumentWindows() : DispatchObject("DocumentWindows") {
    detail::LongProperty(*this, "Count", [this] { return detail::CountOf(items_); });
    AddMethod("Item", [this](const Invocation& c) {
        return detail::ItemByIndex(c, items_, u"DocumentWindows.Item");
    });
}

DocumentWindows::~DocumentWindows() = default;

DocumentWindow& DocumentWindows::Add(Presentation* presentation, std::string caption) {
    items_.push_back(Make<DocumentWindow>(presentation, std::move(caption)));
    return *items_.back();
}

void DocumentWindows::DetachAll() {
    for (auto& window : items_)
        window->Detach();
}

}  // namespace tavit::standins::powerpoint
