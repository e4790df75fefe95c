// The seven levels of the logging front end, lowest first.
#pragma once

namespace tavit::platform::log {

enum class Level { trace, debug, info, notice, warning, error, critical };

}  // namespace tavit::platform::log
