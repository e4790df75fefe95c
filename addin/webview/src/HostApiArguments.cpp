#include "tavit/addin/webview/HostApiArguments.h"

#include <utility>

#include "tavit/common/records/JsonText.h"

namespace tavit::addin::webview {

HostApiArguments HostApiArguments::read(std::string bytes) {
    std::optional<common::Json> json;
    std::optional<common::DecodingError> error;
    try {
        json = common::parseJsonText(bytes);
    } catch (const common::DecodingError& refused) {
        error = refused;
    }
    return HostApiArguments(std::move(bytes), std::move(json), std::move(error));
}

HostApiArguments::HostApiArguments(std::string bytes, std::optional<common::Json> json,
                                   std::optional<common::DecodingError> error)
    : bytes_(std::move(bytes)), json_(std::move(json)), error_(std::move(error)) {}

const common::Json& HostApiArguments::value() const {
    if (!json_) {
        throw *error_;
    }
    return *json_;
}

}  // namespace tavit::addin::webview
