/*
 * Exposes the click and mouse-over links of something through late-bound objects that hold no link
 * themselves. ActionSettings hands its LinkAccess to two ActionSetting objects, and each passes it
 * on to a Hyperlink along with its activation. Reads and writes of an address go through that
 * access, so a new address shows at once in the Action of the same activation.
 */
#include "tavit/standins/powerpoint/ActionSettings.h"

#include "Members.h"
#include "tavit/standins/powerpoint/Constants.h"

namespace tavit::standins::powerpoint {

Hyperlink::Hyperlink(LinkAccess access, std::int32_t activation)
    : DispatchObject(Members()), access_(std::move(access)), activation_(activation) {}

const ClassMembers& Hyperlink::Members() {
    static const ClassMembers members("Hyperlink", [](ClassMembers& table) {
        detail::ClassDeclarations<Hyperlink>(table).String(
            "Address", [](Hyperlink& h) { return h.access_.get(h.activation_); },
            [](Hyperlink& h, std::u16string address) { h.access_.set(h.activation_, address); });
    });
    return members;
}

ActionSetting::ActionSetting(LinkAccess access, std::int32_t activation)
    : DispatchObject(Members()),
      access_(access),
      activation_(activation),
      hyperlink_(Make<Hyperlink>(std::move(access), activation)) {}

const ClassMembers& ActionSetting::Members() {
    static const ClassMembers members("ActionSetting", [](ClassMembers& table) {
        detail::ClassDeclarations<ActionSetting> d(table);
        // Derived from the address on each read: an empty one gives ppActionNone, any other
        // ppActionHyperlink. Setting Address to an empty text therefore also resets Action.
        d.Long("Action", [](ActionSetting& a) {
            return a.access_.get(a.activation_).empty() ? ppActionNone : ppActionHyperlink;
        });
        d.Child("Hyperlink", [](ActionSetting& a) { return a.hyperlink_.get(); });
    });
    return members;
}

ActionSettings::ActionSettings(LinkAccess access) : DispatchObject(Members()) {
    items_[0] = Make<ActionSetting>(access, ppMouseClick);
    items_[1] = Make<ActionSetting>(access, ppMouseOver);
}

const ClassMembers& ActionSettings::Members() {
    static const ClassMembers members("ActionSettings", [](ClassMembers& table) {
        detail::ClassDeclarations<ActionSettings> d(table);
        d.Long("Count", [](ActionSettings&) { return 2; });
        d.Method("Item", [](ActionSettings& a, const Invocation& c) {
            detail::Arguments args(c, 1);
            const std::int32_t activation = args.Long(0);
            if (!args.ok())
                return args.status();
            // Only the two activations that the constructor fills are let through to Item; any
            // other number is answered with an out-of-range error.
            if (activation != ppMouseClick && activation != ppMouseOver)
                return detail::OutOfRange(c, u"ActionSettings.Item");
            return c.ReturnDispatch(&a.Item(activation));
        });
    });
    return members;
}

}  // namespace tavit::standins::powerpoint
