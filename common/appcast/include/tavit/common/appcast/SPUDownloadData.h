// Downloaded content with where it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavit/url/Url.h"

namespace tavit::common::appcast {

struct SPUDownloadData {
    std::vector<std::uint8_t> data;
    platform::url::Url URL;
    std::optional<std::string> textEncodingName;
    std::optional<std::string> MIMEType;
};

}  // namespace tavit::common::appcast
