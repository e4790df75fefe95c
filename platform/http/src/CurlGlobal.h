// libcurl's and TLS's process-wide set-up.
#pragma once

namespace tavit::platform::http::detail {

// Sets TLS up, unless something in the process did already, so that it is never cleaned up as the process
// exits: by default whoever sets TLS up first has it cleaned up by an exit handler, which runs before the
// destructors of statics made earlier and while threads of the process still run (the I/O thread, the
// trust stores' builders). Cheap (no configuration is read); called where an I/O thread or a session is
// made, before any other thread of this library can touch TLS. Nothing here ever cleans TLS or libcurl up.
void keep_tls_until_exit();

// libcurl's process-wide initialisation (TLS's configuration, engines and algorithms with it: tens of
// milliseconds), done once before the first handle is made. On the I/O thread only. Throws when libcurl
// cannot start.
void ensure_curl_initialised();

}  // namespace tavit::platform::http::detail
