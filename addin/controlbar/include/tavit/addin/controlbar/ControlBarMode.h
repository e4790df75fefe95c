// What the control bar offers, by what the current slide calls for or the overlay the presenter turned on.
#pragma once

#include <string_view>

namespace tavit::addin::controlbar {

// `default_` is the mode named "default" (a keyword here).
enum class ControlBarMode { default_, qa, poll, joining };

// "default", "qa", "poll", "joining": the mode as log lines write it.
std::string_view text(ControlBarMode mode);

}  // namespace tavit::addin::controlbar
