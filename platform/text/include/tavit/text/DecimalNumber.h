// Floating-point numbers as log lines write them: the shortest text that reads back as the same value,
// with ".0" after a whole number ("960.0", "0.75", "1e+21"); "inf" and "nan" stay as they are.
#pragma once

#include <string>

namespace tavit::platform::text {

std::string shortest_decimal_text(double value);
// The shortest text for the float itself, not for its double widening ("1.3333334", not "1.333333373").
std::string shortest_decimal_text(float value);

}  // namespace tavit::platform::text
