// The machine architecture of the running process, as the operating system names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::common::environment {

// "x86_64", "arm64" ...; nullopt when the system cannot tell.
std::optional<std::string> machineArchitecture();

// The text of a whole fixed-size machine-name field (trailing NULs included): nullopt when a byte is not
// ASCII, else the field with control characters trimmed from both ends.
std::optional<std::string> machineNameFromField(std::string_view field);

}  // namespace tavit::common::environment
