// The host API's own failure. Its description, which the page receives, is the case with its message:
// runtimeError("…").
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::addin::webview {

class HostApiError : public std::runtime_error {
  public:
    static HostApiError runtimeError(std::string message);

    const std::string& message() const noexcept { return message_; }
    // runtimeError("<message>")
    std::string description() const { return what(); }

  private:
    explicit HostApiError(std::string message);

    std::string message_;
};

}  // namespace tavit::addin::webview
