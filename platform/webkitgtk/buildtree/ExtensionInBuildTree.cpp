// For programs that run from the build tree and are never installed (tests, benchmarks, demo programs):
// their web views take the web-process extension from the folder the build put it in. The deliverables
// never link this; they find the extension beside their own file.
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace {

[[maybe_unused]] const bool extension_in_build_tree =
    (tavit::platform::webkitgtk::set_web_process_extensions_directory(TAVIT_WEBKIT_EXTENSION_BUILD_DIR),
     true);

}  // namespace
