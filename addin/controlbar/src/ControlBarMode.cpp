/*
 * Gives each mode the short name used in log lines; default_ and values outside the enumeration
 * both leave the switch and yield "default".
 */
#include "tavit/addin/controlbar/ControlBarMode.h"

namespace tavit::addin::controlbar {

std::string_view text(ControlBarMode mode) {
    switch (mode) {
        case ControlBarMode::qa:
            return "qa";
        case ControlBarMode::poll:
            return "poll";
        case ControlBarMode::joining:
            return "joining";
        case ControlBarMode::default_:
            break;
    }
    return "default";
}

}  // namespace tavit::addin::controlbar
