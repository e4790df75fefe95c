// Key/value metadata of log records. A value is text, a list of values or a dictionary of values; a
// value of any other type is stored as its textual description when the metadata is built.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavit::platform::log {

class MetadataValue {
  public:
    using Array = std::vector<MetadataValue>;
    using Dictionary = std::map<std::string, MetadataValue>;

    MetadataValue() = default;
    MetadataValue(std::string text) : value_(std::move(text)) {}             // NOLINT: implicit by design
    MetadataValue(std::string_view text) : value_(std::string(text)) {}      // NOLINT
    MetadataValue(const char* text) : value_(std::string(text)) {}           // NOLINT
    MetadataValue(Array array) : value_(std::move(array)) {}                 // NOLINT
    MetadataValue(Dictionary dictionary) : value_(std::move(dictionary)) {}  // NOLINT

    bool isString() const { return std::holds_alternative<std::string>(value_); }
    // The text of a string value; empty for lists and dictionaries.
    const std::string& string() const;
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }

    // The text form used wherever metadata becomes text: a string as it is, a list as "[a, b]", a
    // dictionary as "[k1: v1, k2: v2]" in ascending key order.
    std::string description() const;

    friend bool operator==(const MetadataValue&, const MetadataValue&) = default;

  private:
    std::variant<std::string, Array, Dictionary> value_;
};

using Metadata = std::map<std::string, MetadataValue>;

}  // namespace tavit::platform::log
