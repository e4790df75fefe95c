// The settings file reader: a domain file of arbitrary bytes read through UserDefaults. A file that is a
// JSON object reads back value by value; anything else reads as empty. A write then keeps every value the
// file held (a damaged file is set aside first, never lost).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "tavit/settings/UserDefaults.h"

namespace {

using tavit::platform::settings::Json;
using tavit::platform::settings::JsonArray;
using tavit::platform::settings::JsonDictionary;
using tavit::platform::settings::UserDefaults;
using tavit::platform::settings::UserDefaultsOptions;

constexpr const char* kWrittenKey = "fuzz.written";

// How the reader must see the bytes: the object, or nothing for a damaged file.
std::optional<JsonDictionary> expectedValues(const std::string& bytes) {
    Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return std::nullopt;
    // Deeper than the store takes counts as damaged; a depth walk of its own keeps this check independent.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&parsed, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > 512)
            return std::nullopt;
        for (const Json& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return parsed.get<JsonDictionary>();
}

void checkTypedReads(const UserDefaults& defaults, const std::string& key, const Json& value) {
    FUZZ_CHECK(defaults.get<bool>(key).has_value() == value.is_boolean(), "a Boolean read disagrees");
    FUZZ_CHECK(defaults.get<std::string>(key).has_value() == value.is_string(), "a text read disagrees");
    FUZZ_CHECK(defaults.get<JsonArray>(key).has_value() == value.is_array(), "an array read disagrees");
    FUZZ_CHECK(defaults.get<JsonDictionary>(key).has_value() == value.is_object(),
               "a dictionary read disagrees");
    if (value.is_number_integer())
        FUZZ_CHECK(defaults.get<std::int64_t>(key).has_value() || value.is_number_unsigned(),
                   "an integer does not read as one");
    (void)defaults.get<double>(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = tavit::fuzz::scratchFolder() / "settings";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fuzz.json", std::ios::binary) << bytes;

    const std::optional<JsonDictionary> expected = expectedValues(bytes);
    {
        UserDefaults defaults("fuzz",
                              UserDefaultsOptions{folder, tavit::platform::settings::ArgumentDomain{}});
        if (expected) {
            for (const auto& [key, value] : *expected) {
                const auto read = defaults.object(key);
                FUZZ_CHECK(read && *read == value, "a stored value reads as another");
                checkTypedReads(defaults, key, value);
            }
        }
        FUZZ_CHECK(!defaults.object(kWrittenKey) || (expected && expected->count(kWrittenKey)),
                   "a damaged file gave a value");

        if (!defaults.set(kWrittenKey, Json("value")))
            return 0;  // a file with keys or texts the writer cannot take stays as it is
    }
    // A new state over the written file: the values of a sound file are all still there.
    UserDefaults reread("fuzz", UserDefaultsOptions{folder, tavit::platform::settings::ArgumentDomain{}});
    FUZZ_CHECK(reread.object(kWrittenKey) == Json("value"), "the written value is missing");
    if (expected) {
        for (const auto& [key, value] : *expected)
            if (key != kWrittenKey)
                FUZZ_CHECK(reread.object(key) == value, "a write lost or changed a stored value");
    } else if (std::filesystem::file_size(folder / "fuzz.json") > 0 && !bytes.empty()) {
        bool setAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            setAside |= entry.path().filename().string().starts_with("fuzz.json.damaged-");
        FUZZ_CHECK(setAside, "a damaged file was replaced without being set aside");
    }
    return 0;
}
