#include "Sodium.h"

#include <stdexcept>

#include <sodium.h>

namespace tavit::platform::crypto::detail {

void ensureSodium() {
    // sodium_init is safe to call from several threads; the static only spares the repeated calls.
    static const bool initialised = sodium_init() >= 0;
    if (!initialised)
        throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace tavit::platform::crypto::detail
