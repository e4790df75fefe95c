/*
 * Implements one open presentation: it creates the slides, master, page setup, tags, windows and
 * slide show settings, and exposes them through one member table. Page setup and master share a
 * single SlideSize object, and the slides are built on the master. The link to the application
 * lasts until Detach clears it; from then on the Application property reports an error and no
 * slide show window is found.
 */
#include "tavit/standins/powerpoint/Presentation.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"

namespace tavit::standins::powerpoint {

Presentation::Presentation(Application* application, std::string fullName, bool withWindow)
    : DispatchObject(Members()),
      application_(application),
      fullName_(std::move(fullName)),
      size_(std::make_shared<SlideSize>()),
      pageSetup_(Make<PageSetup>(size_)),
      master_(Make<Master>(size_)),
      slides_(Make<Slides>(master_)),
      tags_(Make<Tags>()),
      windows_(Make<DocumentWindows>()),
      slideShowSettings_(Make<SlideShowSettings>(this)) {
    // This waits for the constructor body because AddWindow needs windows_ and, through name(),
    // fullName_.
    if (withWindow)
        AddWindow();
}

const ClassMembers& Presentation::Members() {
    // Built once, on first use, and shared by all presentations, so the handlers get the instance
    // as an argument instead of capturing it.
    static const ClassMembers members("Presentation", [](ClassMembers& table) {
        detail::ClassDeclarations<Presentation> d(table);
        d.String("FullName", [](Presentation& p) { return ToU16(p.fullName_); });
        d.String("Name", [](Presentation& p) { return ToU16(p.name()); });
        d.String("Path", [](Presentation& p) {
            // "/docs/a.pptx" gives "/docs", without the last slash; a name with no folder gives an
            // empty path.
            const auto slash = p.fullName_.find_last_of('/');
            return ToU16(slash == std::string::npos ? std::string() : p.fullName_.substr(0, slash));
        });
        d.Child("Slides", [](Presentation& p) { return p.slides_.get(); });
        d.Child("Tags", [](Presentation& p) { return p.tags_.get(); });
        d.Child("PageSetup", [](Presentation& p) { return p.pageSetup_.get(); });
        d.Child("SlideMaster", [](Presentation& p) { return p.master_.get(); });
        d.Child("Windows", [](Presentation& p) { return p.windows_.get(); });
        d.Child("SlideShowSettings", [](Presentation& p) { return p.slideShowSettings_.get(); });
        d.Object("Application", [](Presentation& p, const Invocation& c, HRESULT* error) -> IDispatch* {
            if (!p.application_)
                return *error = detail::ObjectGone(c, u"Presentation.Application"), nullptr;
            return p.application_->dispatch();
        });
        d.Object("SlideShowWindow", [](Presentation& p, const Invocation& c, HRESULT* error) -> IDispatch* {
            SlideShowWindow* window = p.slideShowWindow();
            if (!window)
                return *error = c.RaiseException(E_FAIL,
                                                 u"Presentation.SlideShowWindow : The presentation is not "
                                                 u"running as a slide show."),
                       nullptr;
            return window->dispatch();
        });
    });
    return members;
}

// The windows and the settings object were given `this` and may be held by a client for longer, so
// both are told to let go of it.
Presentation::~Presentation() {
    windows_->DetachAll();
    slideShowSettings_->Detach();
}

std::string Presentation::name() const {
    const auto slash = fullName_.find_last_of('/');
    return slash == std::string::npos ? fullName_ : fullName_.substr(slash + 1);
}

DocumentWindow& Presentation::AddWindow() {
    // The count is taken before the new window exists: the first is titled "a.pptx", the second
    // "a.pptx:2".
    const auto count = windows_->items().size();
    return windows_->Add(this, count == 0 ? name() : name() + ":" + std::to_string(count + 1));
}

// Running shows are listed by the application, so this presentation's show is found by comparing
// pointers. Null means no show or a detached presentation.
SlideShowWindow* Presentation::slideShowWindow() const {
    if (!application_)
        return nullptr;
    for (const auto& window : application_->slideShowWindows().items())
        if (window->presentation() == this)
            return window.get();
    return nullptr;
}

// slideShowSettings_ stays attached here, as the presentation object still exists; the destructor
// cuts that link.
void Presentation::Detach() {
    application_ = nullptr;
    windows_->DetachAll();
}

}  // namespace tavit::standins::powerpoint
