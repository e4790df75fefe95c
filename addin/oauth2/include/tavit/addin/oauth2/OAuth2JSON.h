// The dictionaries the library passes around: settings of a client, decoded token answers and redirect
// parameters are string keys to JSON values. A value of another type than the one a reader expects counts
// as absent.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/common/records/JSONValue.h"

namespace tavit::addin::oauth2 {

using OAuth2JSON = common::JSONValue::Object;
using OAuth2Date = std::chrono::system_clock::time_point;

// Typed reads of one key; nothing when the key is absent or holds another type.
std::optional<std::string> stringValue(const OAuth2JSON& dictionary, std::string_view key);
std::optional<bool> boolValue(const OAuth2JSON& dictionary, std::string_view key);
// A list whose elements are all texts.
std::optional<std::vector<std::string>> stringListValue(const OAuth2JSON& dictionary, std::string_view key);
// A map whose values are all texts.
std::optional<std::map<std::string, std::string>> stringMapValue(const OAuth2JSON& dictionary,
                                                                 std::string_view key);

// "2024-05-01 10:00:00 +0000": the date in UTC, to the second.
std::string dateText(OAuth2Date date);

}  // namespace tavit::addin::oauth2
