// Failures of the registration database that callers tell apart.
#pragma once

#include <stdexcept>
#include <string>

namespace tavit::common::officeregistry {

class OfficeRegistryError : public std::runtime_error {
  public:
    enum class Kind { hkcuNodeNotFound, unableToOpenRegistryFile, permissionDenied, registryFileBusy };

    // expression: the printed query of the key lookup that found no row.
    static OfficeRegistryError hkcuNodeNotFound(std::string expression);
    static OfficeRegistryError unableToOpenRegistryFile(std::string reason);
    static OfficeRegistryError permissionDenied();
    // Another process kept the database locked for longer than the busy time-out: the answer is unknown,
    // which is not the same as "not registered".
    static OfficeRegistryError registryFileBusy();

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
