// The process's certificate stores: one per distinct trust, built once and shared by every session and
// connection that trusts the same anchors. Reading the system's bundle takes tens of milliseconds, so a
// session only asks for its store to be prepared (on a thread of the stores' own) and the I/O thread takes
// it when the first connection needs it, waiting only for a build still under way.
#pragma once

#include <openssl/types.h>

#include <string>

#include "tavit/http/TlsTrust.h"

namespace tavit::platform::http::detail {

// Throws std::invalid_argument when `pem` is not empty and holds no well-formed PEM certificate block: cheap
// (no certificate is decoded), so that a session refuses such a trust when it is made rather than at its
// first request. A block that passes but does not decode leaves its trust without a store.
void check_extra_anchors(const std::string& pem);

// Starts building the store of `trust` in the background unless it is built or being built. Returns at once.
void prepare_anchors(const TlsTrust& trust);

// The store of `trust` with one more reference for the caller (X509_STORE_free it), built now unless a
// build is under way or done; null when the anchors cannot be read.
X509_STORE* acquire_anchors(const TlsTrust& trust);

}  // namespace tavit::platform::http::detail
