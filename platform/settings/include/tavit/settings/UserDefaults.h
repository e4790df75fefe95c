// A settings store per domain (user defaults).
//
// Each domain's persistent values live in one JSON object at <folder>/<domain>.json, by default
// $HOME/Library/Preferences/<domain>.json. A read looks in three places and the first that has the key
// wins, whatever the type of its value:
//   1. the argument domain ("-Key value" on the command line; never written to disk),
//   2. the values stored in the domain's file,
//   3. the registered defaults (kept in memory for the life of the process, never written to disk).
// A typed read whose winning value is of another type gives nullopt: a Boolean is not a number, a number
// is not text. It does not fall back to a lower place.
//
// Argument values are text and are converted for typed reads: bool from YES/NO/true/false/1/0 (any case),
// int64 and double from the whole text as a decimal number, string as is, arrays and dictionaries from
// the text as JSON. A text that does not convert reads as absent.
//
// Every UserDefaults of the same file in one process shares one state, so concurrent writers through
// different objects lose nothing. Writes go to disk at once, atomically (temporary file + rename), each as
// a read-merge-write under an advisory lock (flock on "<domain>.json.lock", removed again by its holder),
// so writers in other processes lose nothing either. The file is re-read when it changed on disk since this
// process last saw it. All members are thread-safe.
//
// A file that cannot be read (permissions, a folder in its place ...) reads as empty and is never
// overwritten: writes fail until it can be read. A damaged file (not a JSON object, or nested more than 512
// levels deep) also reads as empty; the next write first renames it to "<domain>.json.damaged-<local time
// as YYYYmmddTHHMMSS>", says so once on stderr, and then starts a new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tavit/settings/ArgumentDomain.h"

namespace tavit::platform::settings {

using Json = nlohmann::json;
using JsonArray = Json::array_t;
using JsonDictionary = Json::object_t;

struct UserDefaultsOptions {
    // Folder of the domain files; empty means the process's Preferences folder (system::Locations).
    std::filesystem::path folder;
    // The argument domain; empty means the running process's command line.
    std::optional<ArgumentDomain> arguments;
};

class UserDefaults {
  public:
    explicit UserDefaults(std::string domain, UserDefaultsOptions options = {});

    // The process's own domain (standard_domain), over the default folder and command line.
    static UserDefaults standard();
    // The program's short name: each program that keeps settings of its own hands its domain in instead.
    static std::string standard_domain();

    const std::string& domain() const { return domain_; }
    const std::filesystem::path& file_path() const;

    // The winning value as stored (argument values as JSON text values), or nullopt.
    std::optional<Json> object(std::string_view key) const;

    // T is one of bool, std::int64_t, double, std::string, JsonArray, JsonDictionary.
    template <typename T>
    std::optional<T> get(std::string_view key) const;

    // Stores a value (a null value removes the key). Returns false, changing nothing, for what the file
    // cannot hold: a key or text that is not valid UTF-8, a non-finite number, nesting deeper than 512.
    // Returns false when the file could not be read or written; the value is then still visible to this
    // process, and goes to disk with the next write of this domain that succeeds.
    bool set(std::string_view key, Json value);
    bool remove(std::string_view key);

    // Adds volatile defaults; an existing registration of the same key is replaced.
    void register_defaults(const JsonDictionary& defaults);

  private:
    struct DomainState;

    // The winning value; from_arguments tells whether it is argument text still to be converted.
    std::optional<Json> find(std::string_view key, bool& from_arguments) const;

    std::string domain_;
    std::shared_ptr<DomainState> state_;
    std::shared_ptr<const ArgumentDomain> arguments_;
};

template <>
std::optional<bool> UserDefaults::get<bool>(std::string_view key) const;
template <>
std::optional<std::int64_t> UserDefaults::get<std::int64_t>(std::string_view key) const;
template <>
std::optional<double> UserDefaults::get<double>(std::string_view key) const;
template <>
std::optional<std::string> UserDefaults::get<std::string>(std::string_view key) const;
template <>
std::optional<JsonArray> UserDefaults::get<JsonArray>(std::string_view key) const;
template <>
std::optional<JsonDictionary> UserDefaults::get<JsonDictionary>(std::string_view key) const;

}  // namespace tavit::platform::settings
