// The arguments of one host-API call: the body's UTF-8 bytes and the JSON value read from them, once, by the
// channel. Every reader of the call's arguments (the trace context, the method's record) reads that value,
// so a body is read once whatever reads it.
#pragma once

#include <optional>
#include <string>

#include "tavit/common/records/DecodingError.h"
#include "tavit/common/records/JsonCoding.h"

namespace tavit::addin::webview {

class HostApiArguments {
  public:
    // Reads the bytes as JSON text with the bounds of every body; a body that is not JSON (an empty one, for
    // a method without arguments) keeps the reason.
    static HostApiArguments read(std::string bytes);

    const std::string& bytes() const { return bytes_; }
    // The JSON value, or nothing when the bytes are not JSON text.
    const common::Json* json() const { return json_ ? &*json_ : nullptr; }
    // The value; throws the DecodingError that refused the bytes.
    const common::Json& value() const;

  private:
    HostApiArguments(std::string bytes, std::optional<common::Json> json,
                     std::optional<common::DecodingError> error);

    std::string bytes_;
    std::optional<common::Json> json_;
    std::optional<common::DecodingError> error_;
};

}  // namespace tavit::addin::webview
