// What a record's header needs to declare how the record is read and written as JSON: the JSON type, the
// path of a value, the reader's selector and the containers of a record's members. The sources that read
// and write records include JsonCoding.h, which has the rest; a header includes this one unless its own
// inline code reads or writes JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "tavit/common/records/DecodingError.h"

namespace tavit::common {

// Objects keep the order in which their members were written, so records come out in declaration order.
using Json = nlohmann::ordered_json;

// Selects the reader of a type.
template <class T>
struct DecodeAs {};

// A record's members as read and as written.
class KeyedDecodingContainer;
class KeyedEncodingContainer;

}  // namespace tavit::common
