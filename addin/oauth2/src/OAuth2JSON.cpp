/*
 * Typed, lenient reads from a JSON dictionary, plus the text form of a date. Each reader looks its
 * key up through one shared helper and returns a copy of the value, and it answers none both for
 * an absent key and for a value of another type, so callers cannot tell the two apart.
 */
#include "tavit/addin/oauth2/OAuth2JSON.h"

#include <ctime>

namespace tavit::addin::oauth2 {

namespace {

// The pointer refers into the dictionary, so it is good only while that entry exists.
const common::JSONValue* find(const OAuth2JSON& dictionary, std::string_view key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<std::string> stringValue(const OAuth2JSON& dictionary, std::string_view key) {
    if (const common::JSONValue* value = find(dictionary, key)) {
        if (const auto* text = std::get_if<std::string>(&value->storage())) {
            return *text;
        }
    }
    return std::nullopt;
}

// Only a JSON boolean counts: the string "true" or the number 1 gives none.
std::optional<bool> boolValue(const OAuth2JSON& dictionary, std::string_view key) {
    if (const common::JSONValue* value = find(dictionary, key)) {
        if (const auto* flag = std::get_if<bool>(&value->storage())) {
            return *flag;
        }
    }
    return std::nullopt;
}

// All or nothing: ["a", 1] gives none rather than a shortened list, while an empty array gives an
// empty list.
std::optional<std::vector<std::string>> stringListValue(const OAuth2JSON& dictionary, std::string_view key) {
    const common::JSONValue* value = find(dictionary, key);
    const auto* array = value != nullptr ? std::get_if<common::JSONValue::Array>(&value->storage()) : nullptr;
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const common::JSONValue& element : *array) {
        const auto* text = std::get_if<std::string>(&element.storage());
        if (text == nullptr) {
            return std::nullopt;
        }
        texts.push_back(*text);
    }
    return texts;
}

// As with lists, one member that is not a string makes the whole result none; an empty object
// gives an empty map.
std::optional<std::map<std::string, std::string>> stringMapValue(const OAuth2JSON& dictionary,
                                                                 std::string_view key) {
    const common::JSONValue* value = find(dictionary, key);
    const auto* object =
        value != nullptr ? std::get_if<common::JSONValue::Object>(&value->storage()) : nullptr;
    if (object == nullptr) {
        return std::nullopt;
    }
    std::map<std::string, std::string> texts;
    for (const auto& [name, member] : *object) {
        const auto* text = std::get_if<std::string>(&member.storage());
        if (text == nullptr) {
            return std::nullopt;
        }
        texts.emplace(name, *text);
    }
    return texts;
}

// Formats in UTC, which the fixed +0000 relies on; the epoch gives "1970-01-01 00:00:00 +0000".
// With a four-digit year that is 25 characters, well within the buffer.
std::string dateText(OAuth2Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string(text, length);
}

}  // namespace tavit::addin::oauth2
