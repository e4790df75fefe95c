// Host-API delegates that answer every requirement at once with a fixed, empty result and touch nothing:
// with one in place a page can call every host-API method and gets well-formed answers. Nothing in the
// library puts one in place; whoever does keeps it alive as long as the web view, since a host API does
// not own its delegate.
#pragma once

#include <optional>
#include <string>

#include "tavit/addin/webview/HostApiArgs.h"
#include "tavit/addin/webview/HostApiReplies.h"
#include "tavit/async/Task.h"

namespace tavit::addin::webview {

class SharedHostApiDelegateMocked {
  public:
    SharedHostApiDelegateMocked() = default;
    virtual ~SharedHostApiDelegateMocked() = default;

    // The one answer that carries data: a placeholder code, valid for 10 seconds, verified on the
    // maker's public web site.
    static StartDeviceAuthorizationResponse cannedDeviceAuthorization();

  protected:
    // Both mocks give no token.
    virtual platform::async::Task<std::optional<std::string>> cannedRefreshToken();
};

}  // namespace tavit::addin::webview
