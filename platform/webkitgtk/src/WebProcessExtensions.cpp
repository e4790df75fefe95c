// Where the web processes find the extension that gives pages their handler entry points, and keeping the
// engine loaded for the rest of the process.
#include <dlfcn.h>
#include <link.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "WebKitGtkInternal.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::platform::webkitgtk {

namespace {

// The folder of the library or program that holds this code, as it was loaded (a program's own file is
// the one the system started, whatever name it was started by).
std::filesystem::path folder_of_this_module() {
    Dl_info info{};
    link_map* module_map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&folder_of_this_module), &info, reinterpret_cast<void**>(&module_map),
                RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    const bool program =
        module_map != nullptr && module_map->l_name != nullptr && module_map->l_name[0] == '\0';
    std::error_code error;
    std::filesystem::path module =
        std::filesystem::canonical(program ? "/proc/self/exe" : info.dli_fname, error);
    if (error) {
        module = std::filesystem::absolute(info.dli_fname, error);
    }
    return error ? std::filesystem::path() : module.parent_path();
}

std::string& extensions_directory() {
    static std::string directory = [] {
        const std::filesystem::path folder = folder_of_this_module();
        return folder.empty() ? std::string() : (folder / kWebProcessExtensionsFolder).string();
    }();
    return directory;
}

// Found when the code is loaded: the loader may have been given a relative path, which the working folder
// no longer resolves later.
[[maybe_unused]] const bool extensions_located = !extensions_directory().empty();

void initialize_extensions(WebKitWebContext* context, gpointer) {
    if (!extensions_directory().empty()) {
        webkit_web_context_set_web_process_extensions_directory(context, extensions_directory().c_str());
    }
}

}  // namespace

// The engine starts threads as soon as it is loaded (its JavaScript allocator's scavenger) and registers
// types that live as long as the process: it must stay loaded even when it came with a plug-in (the add-in
// library) that the host unloads. Pinned when this code is loaded, before any plug-in can be unloaded.
bool internal::keep_library_loaded(void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    // A second handle that is never closed, on a library that is loaded already.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

namespace {

bool keep_engine_loaded() {
    const bool web_view_kept = internal::keep_library_loaded(reinterpret_cast<void*>(&webkit_web_view_new));
    const bool script_engine_kept = internal::keep_library_loaded(reinterpret_cast<void*>(&jsc_context_new));
    return web_view_kept && script_engine_kept;
}

[[maybe_unused]] const bool engine_kept = keep_engine_loaded();

// The handler this code connects to the engine's process-wide default context. The engine stays loaded for
// the rest of the process (see keep_engine_loaded), the code that holds this handler may not (a plug-in that
// the host unloads): the handler goes with the code, so that a web process started later, by this code
// loaded again or by anything else, never calls into code that is gone. When the process exits with this
// code loaded, the engine may free its context first: the handler then has nothing left to disconnect.
using ContextHandler = gtk::WeakSignalConnection;

// Set on the engine's default context, which outlives this code: the extension folder already shared with
// the sandboxed web processes. Its value is freed by GLib's own function.
constexpr const char* kSandboxPathKey = "tavit-web-process-extensions-sandbox-path";

}  // namespace

void internal::connect_context_once() {
    static std::once_flag once;
    static ContextHandler handler;
    std::call_once(once, [] {
        // The web processes run sandboxed: they see the extension's folder only when it is shared with them.
        // Without the folder, pages get no handler entry points: say so where the host's output goes.
        std::error_code error;
        if (extensions_directory().empty() || !std::filesystem::is_directory(extensions_directory(), error)) {
            g_warning("No web-process extension folder at \"%s\": pages cannot reach the message handlers.",
                      extensions_directory().c_str());
            extensions_directory().clear();
        } else {
            // The engine takes sandbox paths only before its first web process, and the context outlives
            // this code: a copy of it loaded again finds the folder shared already (it is the same folder,
            // beside the same file), and the engine would end the process if it were asked again.
            GObject* context = G_OBJECT(webkit_web_context_get_default());
            const auto* shared = static_cast<const char*>(g_object_get_data(context, kSandboxPathKey));
            if (shared == nullptr) {
                webkit_web_context_add_path_to_sandbox(WEBKIT_WEB_CONTEXT(context),
                                                       extensions_directory().c_str(), TRUE);
                g_object_set_data_full(context, kSandboxPathKey, g_strdup(extensions_directory().c_str()),
                                       g_free);
            } else if (extensions_directory() != shared) {
                g_warning("The web processes see the extension folder \"%s\" only, not \"%s\".", shared,
                          extensions_directory().c_str());
            }
        }
        handler.connect(webkit_web_context_get_default(), "initialize-web-process-extensions",
                        G_CALLBACK(initialize_extensions), nullptr);
    });
}

void set_web_process_extensions_directory(const std::string& directory) {
    extensions_directory() = directory;
}

std::string web_process_extensions_directory() {
    return extensions_directory();
}

}  // namespace tavit::platform::webkitgtk
