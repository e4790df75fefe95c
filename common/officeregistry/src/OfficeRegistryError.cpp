/*
 * Makes the errors for Office's registration database, one factory per failure, each setting a
 * kind, a detail (empty where there is none to give) and a full sentence.
 */
#include "tavit/common/officeregistry/OfficeRegistryError.h"

namespace tavit::common::officeregistry {

OfficeRegistryError OfficeRegistryError::hkcuNodeNotFound(std::string expression) {
    // Built before the return: argument order is unspecified, so joining the text inside the call
    // could read expression after it was moved from.
    std::string description = "Unable to find HKCU node. SQL expression: " + expression;
    return OfficeRegistryError(Kind::hkcuNodeNotFound, std::move(expression), description);
}

OfficeRegistryError OfficeRegistryError::unableToOpenRegistryFile(std::string reason) {
    std::string description = "Unable to open the Office registry file. " + reason;
    return OfficeRegistryError(Kind::unableToOpenRegistryFile, std::move(reason), description);
}

OfficeRegistryError OfficeRegistryError::permissionDenied() {
    return OfficeRegistryError(Kind::permissionDenied, {}, "Permission denied to Office registry file.");
}

OfficeRegistryError OfficeRegistryError::registryFileBusy() {
    return OfficeRegistryError(Kind::registryFileBusy, {},
                               "The Office registry file is locked by another process.");
}

}  // namespace tavit::common::officeregistry
