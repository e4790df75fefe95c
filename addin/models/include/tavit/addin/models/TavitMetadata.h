// The content of a slide's metadata tag (read only).
#pragma once

#include <cstdint>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct TavitMetadata {
    // The key is spelled with a capital T.
    std::int64_t Timestamp = 0;
};

TavitMetadata decodeValue(const common::Json& value, const common::CodingPath& path,
                          common::DecodeAs<TavitMetadata>);

}  // namespace tavit::addin::models
