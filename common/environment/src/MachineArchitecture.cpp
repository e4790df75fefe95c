/*
 * Asks the system for its machine name on each call, caching nothing here.
 */
#include "tavit/common/environment/MachineArchitecture.h"

#include "tavit/system/SystemInfo.h"

namespace tavit::common::environment {

std::optional<std::string> machineArchitecture() { return platform::system::SystemInfo().machine_name(); }

}  // namespace tavit::common::environment
