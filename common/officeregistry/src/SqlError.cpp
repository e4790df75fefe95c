/*
 * Joins message and code, as in "text (code: 5)"; the base reads message before message_ takes it.
 */
#include "tavit/common/officeregistry/SqlError.h"

namespace tavit::common::officeregistry {

SqlError::SqlError(int code, std::string message)
    : std::runtime_error(message + " (code: " + std::to_string(code) + ")"),
      code_(code),
      message_(std::move(message)) {}

}  // namespace tavit::common::officeregistry
