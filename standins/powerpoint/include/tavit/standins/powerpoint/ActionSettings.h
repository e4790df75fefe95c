// ActionSettings, ActionSetting and Hyperlink of a shape or a text range. The hyperlink addresses live
// with their owner (the shape, or the characters of a text range), reached through `LinkAccess`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tavit/standins/powerpoint/DispatchObject.h"

namespace tavit::standins::powerpoint {

struct LinkAccess {
    std::function<std::u16string(std::int32_t activation)> get;
    std::function<void(std::int32_t activation, const std::u16string& address)> set;
};

class Hyperlink final : public DispatchObject {
  public:
    Hyperlink(LinkAccess access, std::int32_t activation);
    std::u16string address() const { return access_.get(activation_); }

  private:
    static const ClassMembers& Members();

    LinkAccess access_;
    std::int32_t activation_;
};

class ActionSetting final : public DispatchObject {
  public:
    ActionSetting(LinkAccess access, std::int32_t activation);
    Hyperlink& hyperlink() { return *hyperlink_; }

  private:
    static const ClassMembers& Members();

    LinkAccess access_;
    std::int32_t activation_;
    Ref<Hyperlink> hyperlink_;
};

// Item(ppMouseClick) and Item(ppMouseOver).
class ActionSettings final : public DispatchObject {
  public:
    explicit ActionSettings(LinkAccess access);
    ActionSetting& Item(std::int32_t activation) { return *items_[activation == 2 ? 1 : 0]; }

  private:
    static const ClassMembers& Members();

    Ref<ActionSetting> items_[2];
};

}  // namespace tavit::standins::powerpoint
