// The machine architecture of the running process, as the operating system names it.
#pragma once

#include <optional>
#include <string>

namespace tavit::common::environment {

// "x86_64", "arm64" ...; nullopt when the system cannot tell.
std::optional<std::string> machineArchitecture();

}  // namespace tavit::common::environment
