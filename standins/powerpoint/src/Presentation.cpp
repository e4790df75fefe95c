#include "tavit/standins/powerpoint/Presentation.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Application.h"

namespace tavit::standins::powerpoint {

Presentation::Presentation(Application* application, std::string fullName, bool withWindow)
    : DispatchObject("Presentation"),
      application_(application),
      fullName_(std::move(fullName)),
      size_(std::make_shared<SlideSize>()),
      pageSetup_(Make<PageSetup>(size_)),
      master_(Make<Master>(size_)),
      slides_(Make<Slides>(master_)),
      tags_(Make<Tags>()),
      windows_(Make<DocumentWindows>()),
      slideShowSettings_(Make<SlideShowSettings>(this)) {
    if (withWindow)
        AddWindow();
    detail::StringProperty(*this, "FullName", [this] { return ToU16(fullName_); });
    detail::StringProperty(*this, "Name", [this] { return ToU16(name()); });
    detail::StringProperty(*this, "Path", [this] {
        const auto slash = fullName_.find_last_of('/');
        return ToU16(slash == std::string::npos ? std::string() : fullName_.substr(0, slash));
    });
    detail::ChildProperty<Slides>(*this, "Slides", [this] { return slides_.get(); });
    detail::ChildProperty<Tags>(*this, "Tags", [this] { return tags_.get(); });
    detail::ChildProperty<PageSetup>(*this, "PageSetup", [this] { return pageSetup_.get(); });
    detail::ChildProperty<Master>(*this, "SlideMaster", [this] { return master_.get(); });
    detail::ChildProperty<DocumentWindows>(*this, "Windows", [this] { return windows_.get(); });
    detail::ChildProperty<SlideShowSettings>(*this, "SlideShowSettings",
                                             [this] { return slideShowSettings_.get(); });
    detail::ObjectProperty(*this, "Application", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
        if (!application_)
            return *error = detail::ObjectGone(c, u"Presentation.Application"), nullptr;
        return application_->dispatch();
    });
    detail::ObjectProperty(
        *this, "SlideShowWindow", [this](const Invocation& c, HRESULT* error) -> IDispatch* {
            SlideShowWindow* window = slideShowWindow();
            if (!window)
                return *error = c.RaiseException(E_FAIL,
                                                 u"Presentation.SlideShowWindow : The presentation is not "
                                                 u"running as a slide show."),
                       nullptr;
            return window->dispatch();
        });
}

Presentation::~Presentation() {
    windows_->DetachAll();
    slideShowSettings_->Detach();
}

std::string Presentation::name() const {
    const auto slash = fullName_.find_last_of('/');
    return slash == std::string::npos ? fullName_ : fullName_.substr(slash + 1);
}

DocumentWindow& Presentation::AddWindow() {
    const auto count = windows_->items().size();
    return windows_->Add(this, count == 0 ? name() : name() + ":" + std::to_string(count + 1));
}

SlideShowWindow* Presentation::slideShowWindow() const {
    if (!application_)
        return nullptr;
    for (const auto& window : application_->slideShowWindows().items())
        if (window->presentation() == this)
            return window.get();
    return nullptr;
}

void Presentation::Detach() {
    application_ = nullptr;
    windows_->DetachAll();
}

}  // namespace tavit::standins::powerpoint
