/*
 * Reads and renders a value that is a string, an array or a dictionary, with nested values
 * rendered recursively.
 */
#include "tavit/log/MetadataValue.h"

namespace tavit::platform::log {

// Returns a reference, so a value that is not text yields a lasting static empty string.
const std::string& MetadataValue::string() const {
    static const std::string empty;
    const auto* text = std::get_if<std::string>(&value_);
    return text ? *text : empty;
}

// Strings stay unquoted: an array of a and b gives [a, b], a dictionary [k: a], and either one
// empty gives [].
std::string MetadataValue::description() const {
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return *text;
    }
    std::string out = "[";
    bool first = true;
    if (const auto* list = std::get_if<Array>(&value_)) {
        for (const MetadataValue& item : *list) {
            out += first ? "" : ", ";
            out += item.description();
            first = false;
        }
    } else {
        for (const auto& [key, item] : std::get<Dictionary>(value_)) {
            out += first ? "" : ", ";
            out += key + ": " + item.description();
            first = false;
        }
    }
    return out + "]";
}

}  // namespace tavit::platform::log
