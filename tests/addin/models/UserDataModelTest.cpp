/*
 * Checks that JSON text becomes a UserDataModel when its snake_case keys are present as text, and
 * that extra keys do no harm.
 */
#include "tavit/addin/models/UserDataModel.h"

#include <gtest/gtest.h>

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::models {
namespace {

using common::decodeJson;
using common::DecodingError;
using common::Json;

TEST(UserDataModelDecoding, ReadsTheThreeKeysIgnoresOthersAndFailsWithoutOneOrWithANonText) {
    const auto user =
        decodeJson<UserDataModel>(Json::parse(R"({"display_name":"A","email":"b","uuid":"c","extra":1})"));
    EXPECT_EQ(user.displayName, "A");
    EXPECT_EQ(user.email, "b");
    EXPECT_EQ(user.uuid, "c");
    // One rule is broken in each text: email is absent, email is a number, and the name key is
    // spelled in camel case.
    for (const char* text :
         {R"({"display_name":"A","uuid":"c"})", R"({"display_name":"A","email":2,"uuid":"c"})",
          R"({"displayName":"A","email":"b","uuid":"c"})"}) {
        EXPECT_THROW(decodeJson<UserDataModel>(Json::parse(text)), DecodingError) << text;
    }
}

}  // namespace
}  // namespace tavit::addin::models
