// The printable form of an HRESULT returned by a native call, as every log line about a failure shows it.
#pragma once

#include <ostream>
#include <string>

#include "tavit/automation/Automation.h"

namespace tavit::addin::models {

struct HresultValue {
    // Implicit, so that a native call's result or a literal can be passed where a value is printed.
    HresultValue(HRESULT code) : value(code) {}

    HRESULT value;

    // "E_FAIL (0x80004005)"; "HR_UNKNOWN (0x80040206)" for a code without a name.
    std::string description() const;
};

std::ostream& operator<<(std::ostream& stream, const HresultValue& value);

}  // namespace tavit::addin::models
