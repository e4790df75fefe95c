// What a record's header needs to declare how the record is read and written as JSON: the JSON type, the
// path of a value and the reader's selector. The sources that read and write records include JsonCoding.h,
// which has the rest; a header includes this one unless its own inline code reads or writes JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "tavit/common/records/DecodingError.h"

namespace tavit::common {

// Objects keep the order in which their members were written, so records come out in declaration order.
using Json = nlohmann::ordered_json;

// Selects the reader of a type.
template <class T>
struct DecodeAs {};

}  // namespace tavit::common
