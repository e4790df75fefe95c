#pragma once

namespace tavit::platform::crypto::detail {

// Initialises libsodium once for the process; throws std::runtime_error if it cannot.
void ensureSodium();

}  // namespace tavit::platform::crypto::detail
