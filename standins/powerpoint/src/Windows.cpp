/*
 * Models document windows and their views on top of presentations they do not own. Both classes
 * keep a plain Presentation pointer, so Detach, or DetachAll for a collection, has to be called
 * before the presentation goes away; members that need it then raise an error instead of following
 * the pointer. A view remembers its slide by id and by index and looks it up again on each read,
 * so it copes with slides being added or deleted.
 */
#include "tavit/standins/powerpoint/Windows.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"
#include "tavit/standins/powerpoint/Presentation.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

// --- View -----------------------------------------------------------------------------------------

View::View(Presentation* presentation) : DispatchObject(Members()), presentation_(presentation) {}

const ClassMembers& View::Members() {
    static const ClassMembers members("View", [](ClassMembers& table) {
        detail::ClassDeclarations<View> d(table);
        d.Object("Slide", [](View& v, const Invocation& c, HRESULT* error) -> IDispatch* {
            Slide* shown = v.slide();
            if (!shown) {
                *error = c.RaiseException(E_FAIL, u"View.Slide : There is no slide in the view.");
                return nullptr;
            }
            return shown->dispatch();
        });
        d.Method("GotoSlide", [](View& v, const Invocation& c) {
            Arguments args(c, 1);
            const std::int32_t index = args.Long(0);
            if (!args.ok())
                return args.status();
            if (!v.presentation_)
                return detail::ObjectGone(c, u"View.GotoSlide");
            // The C++ GotoSlide silently ignores an index without a slide, so the check is made
            // here to give the client an error.
            if (!v.presentation_->slides().At(index))
                return detail::OutOfRange(c, u"View.GotoSlide");
            v.GotoSlide(index);
            return S_OK;
        });
        d.Long("ViewType", [](View&) { return 9; });  // ppViewNormal
    });
    return members;
}

// Looks for the remembered id first, so the view stays with its slide when others are inserted
// before it. The index is only the fallback for a slide that no longer exists.
Slide* View::slide() const {
    if (!presentation_)
        return nullptr;
    Slides& slides = presentation_->slides();
    if (Slide* chosen = slides.FindBySlideId(slideId_))
        return chosen;
    if (slides.items().empty())
        return nullptr;
    const auto count = static_cast<std::int32_t>(slides.items().size());
    // The index may lie past the end after deletions: index 5 with 3 slides left shows slide 3. A
    // value below 1 shows the first slide.
    return slides.At(std::min(std::max(index_, 1), count));
}

void View::GotoSlide(std::int32_t index) {
    if (!presentation_)
        return;
    if (Slide* slide = presentation_->slides().At(index)) {
        // Id and index are stored together, and a failed lookup changes neither, so the view keeps
        // its present slide.
        slideId_ = slide->slideId();
        index_ = index;
    }
}

// --- DocumentWindow, DocumentWindows --------------------------------------------------------------

DocumentWindow::DocumentWindow(Presentation* presentation, std::string caption)
    : DispatchObject(Members()),
      presentation_(presentation),
      caption_(std::move(caption)),
      view_(Make<View>(presentation)) {}

const ClassMembers& DocumentWindow::Members() {
    static const ClassMembers members("DocumentWindow", [](ClassMembers& table) {
        detail::ClassDeclarations<DocumentWindow> d(table);
        d.String("Caption", [](DocumentWindow& w) { return ToU16(w.caption_); });
        d.Child("View", [](DocumentWindow& w) { return w.view_.get(); });
        d.Object("Presentation", [](DocumentWindow& w, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!w.presentation_) {
                *error = detail::ObjectGone(c, u"DocumentWindow.Presentation");
                return nullptr;
            }
            return w.presentation_->dispatch();
        });
        d.Method("Activate", [](DocumentWindow& w, const Invocation& c) {
            Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            // The presentation can be detached, or can be without an application, and either
            // leaves nothing to activate the window in.
            if (!w.presentation_ || !w.presentation_->application())
                return detail::ObjectGone(c, u"DocumentWindow.Activate");
            w.presentation_->application()->SetActiveWindow(&w);
            return S_OK;
        });
    });
    return members;
}

// A client may hold the View longer than its window. Once the window is gone, DetachAll can no
// longer reach that view, so its pointer is cleared here.
DocumentWindow::~DocumentWindow() {
    view_->Detach();
}

void DocumentWindow::Detach() {
    presentation_ = nullptr;
    // The view has its own copy of the pointer, so clearing only the window's would leave the view
    // with a dangling one.
    view_->Detach();
}

DocumentWindows::DocumentWindows() : DispatchObject(Members()) {}

const ClassMembers& DocumentWindows::Members() {
    static const ClassMembers members("DocumentWindows", [](ClassMembers& table) {
        detail::ClassDeclarations<DocumentWindows> d(table);
        d.Long("Count", [](DocumentWindows& w) { return detail::CountOf(w.items_); });
        d.Method("Item", [](DocumentWindows& w, const Invocation& c) {
            return detail::ItemByIndex(c, w.items_, u"DocumentWindows.Item");
        });
    });
    return members;
}

DocumentWindows::~DocumentWindows() = default;

// The window is a separate object held by reference, so the returned reference stays valid when
// the list grows.
DocumentWindow& DocumentWindows::Add(Presentation* presentation, std::string caption) {
    items_.push_back(Make<DocumentWindow>(presentation, std::move(caption)));
    return *items_.back();
}

// Windows stay in the list and Count does not change; only their links to the presentation are
// cut.
void DocumentWindows::DetachAll() {
    for (auto& window : items_)
        window->Detach();
}

}  // namespace tavit::standins::powerpoint
