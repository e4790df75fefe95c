#include "tavit/common/environment/MachineArchitecture.h"

#include <sys/utsname.h>

namespace tavit::common::environment {

namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::optional<std::string> machineNameFromField(std::string_view field) {
    for (char c : field) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return std::nullopt;
        }
    }
    while (!field.empty() && isControl(field.front())) {
        field.remove_prefix(1);
    }
    while (!field.empty() && isControl(field.back())) {
        field.remove_suffix(1);
    }
    return std::string(field);
}

std::optional<std::string> machineArchitecture() {
    utsname info{};
    if (::uname(&info) != 0) {
        return std::nullopt;
    }
    return machineNameFromField(std::string_view(info.machine, sizeof info.machine));
}

}  // namespace tavit::common::environment
