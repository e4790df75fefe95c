/*
 * Keeps header fields as an ordered list of name and value pairs, in which a name may occur more
 * than once. Lookups and changes all match names through one comparison that ignores case. Neither
 * setting nor adding a field checks its text, so the whole list has to pass the validity check
 * before it is sent.
 */
#include "tavit/http/Headers.h"

#include <strings.h>

#include <algorithm>

namespace tavit::platform::http {

Headers::Headers(std::initializer_list<Field> fields) : fields_(fields) {}

// The sizes are compared first because a view need not end in a NUL: equal sizes keep strncasecmp
// inside both.
bool Headers::same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool Headers::valid_name(std::string_view name) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

bool Headers::valid_value(std::string_view value) {
    // The length 3 is explicit because the view would otherwise end at the NUL and not search for
    // it. An empty value passes.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool Headers::valid() const {
    return std::all_of(fields_.begin(), fields_.end(), [](const Field& field) {
        return valid_name(field.first) && valid_value(field.second);
    });
}

void Headers::set(std::string_view name, std::string value) {
    const auto first = std::find_if(fields_.begin(), fields_.end(),
                                    [name](const Field& field) { return same_name(field.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    // The first match keeps its place in the order and later duplicates go: A, B, a becomes A, B.
    fields_.erase(std::remove_if(std::next(first), fields_.end(),
                                 [name](const Field& field) { return same_name(field.first, name); }),
                  fields_.end());
}

void Headers::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [name](const Field& field) { return same_name(field.first, name); }),
                  fields_.end());
}

bool Headers::contains(std::string_view name) const {
    return get(name).has_value();
}

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [field, value] : fields_) {
        if (same_name(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace tavit::platform::http
