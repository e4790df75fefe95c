/*
 * Formats a library version as dotted decimal text, such as 1.14.1.
 */
#include "tavit/app/utils/DylibVersion.h"

namespace tavit::app::utils {

std::string DylibVersion::description() const {
    return std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(patch());
}

}  // namespace tavit::app::utils
