#include "tavit/standins/powerpoint/ActionSettings.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Constants.h"

namespace tavit::standins::powerpoint {

Hyperlink::Hyperlink(LinkAccess access, std::int32_t activation)
    : DispatchObject("Hyperlink"), access_(std::move(access)), activation_(activation) {
    detail::StringProperty(
        *this, "Address", [this] { return access_.get(activation_); },
        [this](std::u16string address) { access_.set(activation_, address); });
}

ActionSetting::ActionSetting(LinkAccess access, std::int32_t activation)
    : DispatchObject("ActionSetting"),
      access_(access),
      activation_(activation),
      hyperlink_(Make<Hyperlink>(std::move(access), activation)) {
    detail::LongProperty(*this, "Action", [this] {
        return access_.get(activation_).empty() ? ppActionNone : ppActionHyperlink;
    });
    detail::ChildProperty<Hyperlink>(*this, "Hyperlink", [this] { return hyperlink_.get(); });
}

ActionSettings::ActionSettings(LinkAccess access) : DispatchObject("ActionSettings") {
    items_[0] = Make<ActionSetting>(access, ppMouseClick);
    items_[1] = Make<ActionSetting>(access, ppMouseOver);
    detail::LongProperty(*this, "Count", [] { return 2; });
    AddMethod("Item", [this](const Invocation& c) {
        detail::Arguments args(c, 1);
        const std::int32_t activation = args.Long(0);
        if (!args.ok())
            return args.status();
        if (activation != ppMouseClick && activation != ppMouseOver)
            return detail::OutOfRange(c, u"ActionSettings.Item");
        return c.ReturnDispatch(&Item(activation));
    });
}

}  // namespace tavit::standins::powerpoint
