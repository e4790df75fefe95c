#include "tavit/standins/powerpoint/FillFormat.h"

#include <filesystem>

#include "Members.h"

namespace tavit::standins::powerpoint {

using detail::Arguments;

ColorFormat::ColorFormat(std::function<std::int32_t()> get, std::function<void(std::int32_t)> set)
    : DispatchObject("ColorFormat"), get_(std::move(get)), set_(std::move(set)) {
    // Any 32-bit value is stored as given: the add-in writes -1 to mean "no colour".
    detail::LongProperty(
        *this, "RGB", [this] { return get_(); },
        [this](const Invocation&, std::int32_t value) {
            set_(value);
            return S_OK;
        });
}

FillFormat::FillFormat(FillState initial)
    : DispatchObject("FillFormat"), state_(std::make_shared<FillState>(std::move(initial))) {
    auto state = state_;
    // Setting a colour changes only the colour; the fill's visibility and kind change through Visible,
    // Solid and UserPicture.
    foreColor_ = Make<ColorFormat>([state] { return state->foreColor; },
                                   [state](std::int32_t value) { state->foreColor = value; });
    detail::LongProperty(*this, "Type", [this] { return state_->type; });
    detail::TriStateProperty(
        *this, "Visible", [this] { return state_->visible ? msoTrue : msoFalse; },
        [this](bool visible) { state_->visible = visible; });
    detail::ChildProperty<ColorFormat>(*this, "ForeColor", [this] { return foreColor_.get(); });
    AddMethod("Solid", [this](const Invocation& c) {
        Arguments args(c, 0);
        if (!args.ok())
            return args.status();
        state_->type = msoFillSolid;
        state_->visible = true;
        state_->pictureFile.clear();
        return S_OK;
    });
    AddMethod("UserPicture", [this](const Invocation& c) {
        Arguments args(c, 1);
        const std::string file = ToU8(args.String(0));
        if (!args.ok())
            return args.status();
        std::error_code ec;
        if (file.empty() || !std::filesystem::exists(file, ec))
            return c.RaiseException(E_INVALIDARG,
                                    u"FillFormat.UserPicture : The specified file wasn't found.");
        state_->type = msoFillPicture;
        state_->visible = true;
        state_->pictureFile = file;
        return S_OK;
    });
}

LineFormat::LineFormat(LineState initial)
    : DispatchObject("LineFormat"), state_(std::make_shared<LineState>(initial)) {
    auto state = state_;
    foreColor_ = Make<ColorFormat>([state] { return state->foreColor; },
                                   [state](std::int32_t value) { state->foreColor = value; });
    detail::TriStateProperty(
        *this, "Visible", [this] { return state_->visible ? msoTrue : msoFalse; },
        [this](bool visible) { state_->visible = visible; });
    detail::SingleProperty(
        *this, "Weight", [this] { return state_->weight; },
        [this](const Invocation& c, float value) {
            if (value < 0.0f)
                return detail::OutOfRange(c, u"LineFormat.Weight");
            state_->weight = value;
            return S_OK;
        });
    detail::ChildProperty<ColorFormat>(*this, "ForeColor", [this] { return foreColor_.get(); });
}

}  // namespace tavit::standins::powerpoint
