// libcurl's process-wide initialisation, done once before the first handle is made.
#pragma once

namespace tavit::platform::http::detail {

void ensure_curl_initialised();

}  // namespace tavit::platform::http::detail
