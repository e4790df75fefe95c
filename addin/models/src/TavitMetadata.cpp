/*
 * Reads metadata that consists of one required 64-bit integer. JSON keys are case-sensitive, so
 * "timestamp" would not be found.
 */
#include "tavit/addin/models/TavitMetadata.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

TavitMetadata decodeValue(const common::Json& value, const common::CodingPath& path,
                          common::DecodeAs<TavitMetadata>) {
    const common::KeyedDecodingContainer container(value, path);
    return TavitMetadata{container.decode<std::int64_t>("Timestamp")};
}

}  // namespace tavit::addin::models
