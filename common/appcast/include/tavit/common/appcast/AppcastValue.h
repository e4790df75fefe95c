// The item dictionary: what the feed reader makes of one feed item, element key to a value whose kind is
// known only at run time. Item construction reads a key as one kind and treats any other kind as absent.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavit::common::appcast {

using StringMap = std::map<std::string, std::string, std::less<>>;
using StringList = std::vector<std::string>;
using StringSet = std::set<std::string, std::less<>>;
using MapList = std::vector<StringMap>;

using AppcastValue = std::variant<std::string, StringMap, StringList, StringSet, MapList>;
using ItemDictionary = std::map<std::string, AppcastValue, std::less<>>;

// The value under `key` when it is of kind T, else nullptr.
template <typename T>
const T* lookup(const ItemDictionary& dictionary, std::string_view key) {
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : std::get_if<T>(&it->second);
}

inline const std::string* lookup(const StringMap& map, std::string_view key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace tavit::common::appcast
