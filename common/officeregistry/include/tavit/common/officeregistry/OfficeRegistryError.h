// Failures of the registration database that callers tell apart.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::common::officeregistry {

class OfficeRegistryError : public std::runtime_error {
  public:
    enum class Kind { hkcuNodeNotFound, unableToOpenRegistryFile, permissionDenied };

    // expression: the printed query of the key lookup that found no row.
    static OfficeRegistryError hkcuNodeNotFound(std::string expression);
    static OfficeRegistryError unableToOpenRegistryFile(std::string reason);
    static OfficeRegistryError permissionDenied();

    Kind kind() const { return kind_; }
    // The expression for hkcuNodeNotFound, the reason for unableToOpenRegistryFile, else empty.
    const std::string& payload() const { return payload_; }

  private:
    OfficeRegistryError(Kind kind, std::string payload, const std::string& description)
        : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

}  // namespace tavit::common::officeregistry
