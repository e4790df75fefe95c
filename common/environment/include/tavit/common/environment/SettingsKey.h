// A settings key whose value is stored as the raw value of an enumeration.
//
// Making the key registers its default in the store (in memory only: it never overwrites what the user
// has set and is never written to disk). A stored value that is missing, not text, or names no case
// reads as the default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavit/settings/UserDefaults.h"

namespace tavit::common::environment {

template <typename Value>
class SettingsKey {
  public:
    using Parser = std::optional<Value> (*)(std::string_view);
    using Printer = std::string_view (*)(Value);

    SettingsKey(std::string name, platform::settings::UserDefaults defaults, Value defaultValue, Parser parse,
                Printer print)
        : name_(std::move(name)), defaults_(std::move(defaults)), defaultValue_(defaultValue), parse_(parse) {
        defaults_.register_defaults({{name_, std::string(print(defaultValue_))}});
    }

    const std::string& name() const { return name_; }
    Value defaultValue() const { return defaultValue_; }

    Value read() const {
        if (auto text = defaults_.get<std::string>(name_)) {
            if (auto value = parse_(*text)) {
                return *value;
            }
        }
        return defaultValue_;
    }

  private:
    std::string name_;
    platform::settings::UserDefaults defaults_;
    Value defaultValue_;
    Parser parse_;
};

}  // namespace tavit::common::environment
