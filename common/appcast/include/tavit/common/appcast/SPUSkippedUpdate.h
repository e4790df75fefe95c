// An update the user chose to skip. The add-in keeps none; selection still honours one when given.
#pragma once

#include <optional>
#include <string>

namespace tavit::common::appcast {

struct SPUSkippedUpdate {
    std::optional<std::string> minorVersion;
    std::optional<std::string> majorVersion;
    std::optional<std::string> majorSubreleaseVersion;
};

}  // namespace tavit::common::appcast
