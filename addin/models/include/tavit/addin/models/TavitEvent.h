// An event of the audience-interaction service, as its REST API answers it (read only).
#pragma once

#include <optional>
#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct EventAccount {
    std::string uuid;
    std::string name;
};

struct TavitEvent {
    std::string uuid;
    std::string name;
    std::string code;
    std::string hash;
    std::optional<EventAccount> account;
    // The service spells this key in snake case.
    std::optional<bool> enable_questions;
};

EventAccount decodeValue(const common::Json& value, const common::CodingPath& path,
                         common::DecodeAs<EventAccount>);
TavitEvent decodeValue(const common::Json& value, const common::CodingPath& path,
                       common::DecodeAs<TavitEvent>);

}  // namespace tavit::addin::models
