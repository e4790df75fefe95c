// The signed-in user as the sidebar page reports it (read only).
#pragma once

#include <string>

#include "tavit/common/records/JsonCodingDeclarations.h"

namespace tavit::addin::models {

struct UserDataModel {
    // From the key "display_name".
    std::string displayName;
    std::string email;
    std::string uuid;
};

UserDataModel decodeValue(const common::Json& value, const common::CodingPath& path,
                          common::DecodeAs<UserDataModel>);

}  // namespace tavit::addin::models
