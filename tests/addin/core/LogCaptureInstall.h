// Every case of this program captures its records through the one forwarding registration, made before any
// case makes a logger: the cases run in one process, and a registration of a case's own would outlive it.
#pragma once

#include "tavit/log/ScopedLogCapture.h"

namespace tavit::addin::core::testing {

inline const bool kLogCaptureInstalled = platform::log::ScopedLogCapture::install();

}  // namespace tavit::addin::core::testing
