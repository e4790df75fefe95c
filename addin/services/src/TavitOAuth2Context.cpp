#include "tavit/addin/services/TavitOAuth2Context.h"

#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::services {

common::JSONValue headersSetting(const std::map<std::string, std::string>& headers) {
    // Through the JSON document: gcc 12 warns of uninitialised storage when an object value is built in
    // place.
    return common::decodeJson<common::JSONValue>(common::Json(headers));
}

void applyEmbeddedUI(oauth2::OAuth2& client, const TavitOAuth2Context& context) {
    if (!context.embeddedUI) {
        return;
    }
    if (auto authorizer = std::dynamic_pointer_cast<oauth2::OAuth2Authorizer>(client.authorizer)) {
        authorizer->setEmbeddedUI(*context.embeddedUI);
    }
}

}  // namespace tavit::addin::services
