// The service environment that every endpoint, key and name is chosen by.
#pragma once

#include <optional>
#include <string_view>

namespace tavit::common::environment {

enum class Environment { production, stage, auth2, auth3, local, test };

std::string_view rawValue(Environment environment);
// Exact, case-sensitive match of a raw value; any other text gives nullopt.
std::optional<Environment> environmentFromRawValue(std::string_view text);

}  // namespace tavit::common::environment
