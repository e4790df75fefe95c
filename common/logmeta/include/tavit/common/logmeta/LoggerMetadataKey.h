// The metadata keys through which error logs attach an error or an HRESULT, and the builder of that
// metadata.
#pragma once

#include <concepts>
#include <exception>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tavit/log/Logger.h"

namespace tavit::common::logmeta {

enum class LoggerMetadataKey { error, hresult };

// "Error" and "HResult".
std::string_view rawValue(LoggerMetadataKey key);
std::optional<LoggerMetadataKey> loggerMetadataKeyFromRawValue(std::string_view text);

// The default textual description of a value: text as it is, an error by its what(), a type with a
// description() member by that, anything else by its stream output.
class MetadataDescription {
  public:
    template <typename T>
    MetadataDescription(const T& value) : text_(describe(value)) {}  // NOLINT: implicit by design

    const std::string& text() const { return text_; }

  private:
    template <typename T>
    static std::string describe(const T& value) {
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return std::string(std::string_view(value));
        } else if constexpr (std::is_base_of_v<std::exception, T>) {
            return value.what();
        } else if constexpr (requires {
                                 { value.description() } -> std::convertible_to<std::string>;
                             }) {
            return std::string(value.description());
        } else if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else {
            std::ostringstream out;
            out << value;
            return out.str();
        }
    }

    std::string text_;
};

// Builds front-end metadata from ordered (key, value) pairs: each value's description under the key's
// raw value; a later pair of the same key replaces an earlier one.
platform::log::Metadata metadata(
    std::initializer_list<std::pair<LoggerMetadataKey, MetadataDescription>> pairs);

}  // namespace tavit::common::logmeta
