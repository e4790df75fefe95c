/*
 * Translates environments to their stored text and back by scanning one shared table, so both
 * directions agree.
 */
#include "tavit/common/environment/Environment.h"

#include <array>
#include <utility>

namespace tavit::common::environment {

namespace {

// A new enumerator needs a row here and a larger array size; without its row it prints as empty
// text and its name does not parse.
constexpr std::array<std::pair<Environment, std::string_view>, 6> kRawValues{{
    {Environment::production, "production"},
    {Environment::stage, "stage"},
    {Environment::auth2, "auth2"},
    {Environment::auth3, "auth3"},
    {Environment::local, "local"},
    {Environment::test, "test"},
}};

}  // namespace

std::string_view rawValue(Environment environment) {
    for (const auto& [candidate, text] : kRawValues) {
        if (candidate == environment) {
            return text;
        }
    }
    return {};
}

std::optional<Environment> environmentFromRawValue(std::string_view text) {
    for (const auto& [environment, raw] : kRawValues) {
        if (raw == text) {
            return environment;
        }
    }
    return std::nullopt;
}

}  // namespace tavit::common::environment
