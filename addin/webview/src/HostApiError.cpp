/*
 * Builds the host API's exception, keeping the plain message beside a wrapped what() text: "no
 * deck" reads as runtimeError("no deck").
 */
#include "tavit/addin/webview/HostApiError.h"

namespace tavit::addin::webview {

// The base is initialised before message_, so the text is copied into what() before the move
// empties the parameter. Quotes inside the message are not escaped.
HostApiError::HostApiError(std::string message)
    : std::runtime_error("runtimeError(\"" + message + "\")"), message_(std::move(message)) {}

HostApiError HostApiError::runtimeError(std::string message) {
    return HostApiError(std::move(message));
}

}  // namespace tavit::addin::webview
