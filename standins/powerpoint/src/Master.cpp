/*
 * Implements the page setup and master objects, which both reach the slide size through a shared
 * pointer. Given the same SlideSize, a width put through PageSetup is what the master's Width
 * returns on its next read. Only PageSetup can change the size, after a range check; the master's
 * members are all read-only.
 */
#include "tavit/standins/powerpoint/Master.h"

#include "Members.h"

namespace tavit::standins::powerpoint {

namespace {

// Slide sizes PowerPoint accepts, in points.
HRESULT CheckSize(const Invocation& c, float value, const std::u16string& member) {
    // Both limits are included: 72 and 4032 pass, 71.9 is refused. A NaN fails both comparisons,
    // so it is refused too.
    return value >= 72.0f && value <= 4032.0f ? S_OK : detail::OutOfRange(c, member);
}

}  // namespace

// The size must not be null, as the handlers dereference it unchecked.
PageSetup::PageSetup(std::shared_ptr<SlideSize> size) : DispatchObject(Members()), size_(std::move(size)) {}

const ClassMembers& PageSetup::Members() {
    static const ClassMembers members("PageSetup", [](ClassMembers& table) {
        detail::ClassDeclarations<PageSetup> d(table);
        d.Single(
            "SlideWidth", [](PageSetup& p) { return p.size_->width; },
            [](PageSetup& p, const Invocation& c, float value) {
                if (HRESULT hr = CheckSize(c, value, u"PageSetup.SlideWidth"); FAILED(hr))
                    return hr;
                // Only the width changes; the height is not scaled along with it.
                p.size_->width = value;
                return S_OK;
            });
        d.Single(
            "SlideHeight", [](PageSetup& p) { return p.size_->height; },
            [](PageSetup& p, const Invocation& c, float value) {
                if (HRESULT hr = CheckSize(c, value, u"PageSetup.SlideHeight"); FAILED(hr))
                    return hr;
                p.size_->height = value;
                return S_OK;
            });
    });
    return members;
}

Master::Master(std::shared_ptr<SlideSize> size)
    : DispatchObject(Members()),
      size_(std::move(size)),
      background_(Make<Shape>(ShapeKind::Background, "Background", 0, Bounds{})),
      shapes_(Make<Shapes>()) {}

const ClassMembers& Master::Members() {
    static const ClassMembers members("Master", [](ClassMembers& table) {
        detail::ClassDeclarations<Master> d(table);
        d.Single("Width", [](Master& m) { return m.size_->width; });
        d.Single("Height", [](Master& m) { return m.size_->height; });
        d.String("Name", [](Master&) { return std::u16string(u"Office Theme"); });
        d.Child("Shapes", [](Master& m) { return m.shapes_.get(); });
        // Declared as a plain property because the range is made for each read, while Child needs
        // an object that the master keeps. Two reads give two ranges, but both wrap the same
        // background shape.
        d.Property("Background", [](Master& m, const Invocation& c) {
            detail::Arguments args(c, 0);
            if (!args.ok())
                return args.status();
            auto range = Make<ShapeRange>(std::vector<Ref<Shape>>{m.background_});
            return c.ReturnDispatch(range.get());
        });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
