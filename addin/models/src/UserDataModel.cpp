/*
 * Reads the signed-in user from JSON. All three members are required, and only the display name
 * has a key that differs from its member's name.
 */
#include "tavit/addin/models/UserDataModel.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {

UserDataModel decodeValue(const common::Json& value, const common::CodingPath& path,
                          common::DecodeAs<UserDataModel>) {
    const common::KeyedDecodingContainer container(value, path);
    UserDataModel user;
    user.displayName = container.decode<std::string>("display_name");
    user.email = container.decode<std::string>("email");
    user.uuid = container.decode<std::string>("uuid");
    return user;
}

}  // namespace tavit::addin::models
