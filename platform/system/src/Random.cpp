/*
 * Fills a buffer from the kernel's getrandom, asking again for the remainder when a call delivers
 * fewer bytes than requested.
 */
#include "tavit/system/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace tavit::platform::system {

bool fill_random(std::span<unsigned char> bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal interrupted the call; nothing was counted, so the same request is repeated.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace tavit::platform::system
