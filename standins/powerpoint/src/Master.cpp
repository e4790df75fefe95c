#include "tavit/standins/powerpoint/Master.h"

#include "Members.h"

namespace tavit::standins::powerpoint {

namespace {

// Slide sizes PowerPoint accepts, in points.
HRESULT CheckSize(const Invocation& c, float value, const std::u16string& member) {
    return value >= 72.0f && value <= 4032.0f ? S_OK : detail::OutOfRange(c, member);
}

}  // namespace

PageSetup::PageSetup(std::shared_ptr<SlideSize> size) : DispatchObject("PageSetup"), size_(std::move(size)) {
    detail::SingleProperty(
        *this, "SlideWidth", [this] { return size_->width; },
        [this](const Invocation& c, float value) {
            if (HRESULT hr = CheckSize(c, value, u"PageSetup.SlideWidth"); FAILED(hr))
                return hr;
            size_->width = value;
            return S_OK;
        });
    detail::SingleProperty(
        *this, "SlideHeight", [this] { return size_->height; },
        [this](const Invocation& c, float value) {
            if (HRESULT hr = CheckSize(c, value, u"PageSetup.SlideHeight"); FAILED(hr))
                return hr;
            size_->height = value;
            return S_OK;
        });
}

Master::Master(std::shared_ptr<SlideSize> size)
    : DispatchObject("Master"),
      size_(std::move(size)),
      background_(Make<Shape>(ShapeKind::Background, "Background", 0, Bounds{})),
      shapes_(Make<Shapes>()) {
    detail::SingleProperty(*this, "Width", [this] { return size_->width; });
    detail::SingleProperty(*this, "Height", [this] { return size_->height; });
    detail::StringProperty(*this, "Name", [] { return std::u16string(u"Office Theme"); });
    detail::ChildProperty<Shapes>(*this, "Shapes", [this] { return shapes_.get(); });
    AddProperty("Background", [this](const Invocation& c) {
        detail::Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        auto range = Make<ShapeRange>(std::vector<Ref<Shape>>{background_});
        return c.ReturnDispatch(range.get());
    });
}

}  // namespace tavit::standins::powerpoint
