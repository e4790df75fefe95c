// Why a feed item could not become an appcast item; what() is the message users of the feed see.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::common::appcast {

class AppcastItemError : public std::runtime_error {
  public:
    enum class Case {
        missingVersion,
        missingEnclosureOrInfoLink,
        invalidInfoLink,
        invalidFileLink,
        informationalUpdateRejected,
        invalidInstallationType,
    };

    AppcastItemError(Case kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Case kind() const { return kind_; }

  private:
    Case kind_;
};

}  // namespace tavit::common::appcast
