/*
 * Lets coroutines suspend on one gate until the connection exists.
 */
#include "tavit/addin/core/AddinConnectionState.h"

namespace tavit::addin::core {

platform::async::Task<void> AddinConnectionState::waitUntilConnected() {
    co_await gate_.wait();
}

}  // namespace tavit::addin::core
