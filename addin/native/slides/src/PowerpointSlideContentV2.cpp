/*
 * Reads slide content from UTF-8 JSON into plain records. Each from_json resets its record, then
 * hands every known key to Field, which picks the Read overload for the member's type; nested
 * records, optionals and lists come back through the same overloads. A missing key keeps the
 * member's default, while a value of the wrong kind or out of range throws one of the JSON
 * library's exceptions.
 */
#include "tavit/native/slides/PowerpointSlideContentV2.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tavit::native::json {
namespace {

using nlohmann::json;
using value_t = json::value_t;

// Uses the library's own exception class and its id for a type mismatch, so callers handle these
// errors just like those the library raises itself.
[[noreturn]] void ThrowType(const json& value, const char* expected) {
    throw json::type_error::create(
        302, fmt::format("type must be {}, but is {}", expected, value.type_name()), &value);
}

[[noreturn]] void ThrowRange(const json& value, const char* target) {
    throw json::out_of_range::create(406, fmt::format("number {} does not fit a {}", value.dump(), target),
                                     &value);
}

void Read(const json& value, std::string& out) {
    if (!value.is_string())
        ThrowType(value, "string");
    // Borrows the string inside the JSON value, so the text is copied once, into `out`.
    out = value.get_ref<const std::string&>();
}

void Read(const json& value, bool& out) {
    if (!value.is_boolean())
        ThrowType(value, "boolean");
    out = value.get<bool>();
}

// Numbers of any kind, and booleans as 0 or 1; a fraction is dropped toward zero.
void Read(const json& value, std::int32_t& out) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    switch (value.type()) {
        case value_t::boolean:
            out = value.get<bool>() ? 1 : 0;
            return;
        case value_t::number_integer: {
            const auto number = value.get<std::int64_t>();
            if (number < kMin || number > kMax)
                ThrowRange(value, "32-bit integer");
            out = static_cast<std::int32_t>(number);
            return;
        }
        case value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // The limit is cast to unsigned so both sides compare as 64-bit unsigned values. No
            // lower check is needed, as the number cannot be negative.
            if (number > static_cast<std::uint64_t>(kMax))
                ThrowRange(value, "32-bit integer");
            out = static_cast<std::int32_t>(number);
            return;
        }
        case value_t::number_float: {
            // The fraction goes before the range check, so 2147483647.9 is accepted as 2147483647,
            // and -1.9 becomes -1. The check is written as a negated "in range" so that NaN fails
            // it too.
            const double number = std::trunc(value.get<double>());
            // Checked before the conversion, which is undefined for values out of range.
            if (!(number >= static_cast<double>(kMin) && number <= static_cast<double>(kMax)))
                ThrowRange(value, "32-bit integer");
            out = static_cast<std::int32_t>(number);
            return;
        }
        default:
            ThrowType(value, "number");
    }
}

void Read(const json& value, float& out) {
    switch (value.type()) {
        case value_t::boolean:
            out = value.get<bool>() ? 1.0f : 0.0f;
            return;
        case value_t::number_integer:
        case value_t::number_unsigned:
        case value_t::number_float: {
            // Integers go through double as well, so one check covers all three kinds. Large
            // values may lose precision: 16777217 is stored as 16777216.
            const double number = value.get<double>();
            // A double beyond the float range has no float value; converting it would be undefined.
            if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max()))
                ThrowRange(value, "32-bit float");
            out = static_cast<float>(number);
            return;
        }
        default:
            ThrowType(value, "number");
    }
}

// This overload and the next let the templates below read records as list elements or optional
// values. They must be declared before those templates, because argument-dependent lookup does not
// reach into an unnamed namespace.
void Read(const json& value, TextRange& out) {
    from_json(value, out);
}

void Read(const json& value, PlaceholderShape& out) {
    from_json(value, out);
}

template <typename T>
void Read(const json& value, std::optional<T>& out) {
    // Null empties the optional even when T is a record, whereas a plain record member given null
    // gets its defaults.
    if (value.is_null()) {
        out.reset();
        return;
    }
    // Read into a temporary first, so if the value is bad and Read throws, `out` keeps what it
    // held.
    T inner{};
    Read(value, inner);
    out = std::move(inner);
}

// Null is not taken as an empty list; it throws like any other non-array. One bad element rejects
// the whole list, and `out` is replaced after all of them have been read.
template <typename T>
void Read(const json& value, std::vector<T>& out) {
    if (!value.is_array())
        ThrowType(value, "array");
    std::vector<T> items;
    items.reserve(value.size());
    for (const json& element : value) {
        T item{};
        Read(element, item);
        items.push_back(std::move(item));
    }
    out = std::move(items);
}

// Null stands for a record of defaults; any other value must be an object.
bool IsRecord(const json& value) {
    if (value.is_null())
        return false;
    if (!value.is_object())
        ThrowType(value, "object");
    return true;
}

template <typename T>
void Field(const json& object, const char* key, T& out) {
    // Absent and null differ here: an absent key leaves `out` untouched, but a null is passed to
    // Read, which throws for strings, booleans, numbers and lists. Keys nobody asks for are
    // ignored.
    const auto found = object.find(key);
    if (found != object.end())
        Read(*found, out);
}

}  // namespace

void from_json(const nlohmann::json& value, TextRange& range) {
    // Clearing first keeps values from an earlier read out of a reused record, since absent keys
    // write nothing. If a later field throws, the fields read before it remain set.
    range = TextRange{};
    if (!IsRecord(value))
        return;
    Field(value, "fontBold", range.fontBold);
    Field(value, "fontSize", range.fontSize);
    Field(value, "length", range.length);
    Field(value, "link", range.link);
    Field(value, "start", range.start);
}

void from_json(const nlohmann::json& value, PlaceholderShape& shape) {
    shape = PlaceholderShape{};
    if (!IsRecord(value))
        return;
    Field(value, "backgroundColor", shape.backgroundColor);
    Field(value, "fontBold", shape.fontBold);
    Field(value, "fontColor", shape.fontColor);
    Field(value, "fontSize", shape.fontSize);
    Field(value, "text", shape.text);
    Field(value, "textRanges", shape.textRanges);
}

void from_json(const nlohmann::json& value, PowerpointSlideContentV2& content) {
    content = PowerpointSlideContentV2{};
    if (!IsRecord(value))
        return;
    Field(value, "interactionType", content.interactionType);
    Field(value, "interactionImageUrl", content.interactionImageUrl);
    Field(value, "speakerNotes", content.speakerNotes);
    Field(value, "corner", content.corner);
    Field(value, "footer", content.footer);
    Field(value, "title", content.title);
    Field(value, "placeholderVersion", content.placeholderVersion);
    Field(value, "slideBackgroundColor", content.slideBackgroundColor);
}

PowerpointSlideContentV2 ReadPowerpointSlideContentV2(std::string_view utf8) {
    // Malformed text throws the library's parse error, and comments in the JSON count as
    // malformed. A document that is just `null` parses and gives a record of defaults.
    const nlohmann::json document =
        nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/true,
                              /*ignore_comments=*/false);
    // Filled as a local, so a throw part-way never hands the caller a half-read record.
    PowerpointSlideContentV2 content;
    from_json(document, content);
    return content;
}

}  // namespace tavit::native::json
