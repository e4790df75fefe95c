// Runs inside the engine's web process. It gives every document of a page the handler entry points
// `window.webkit.messageHandlers.<name>.postMessage(body)`, which return a promise, and forwards each post
// to the web view together with the address of the frame that made it, as the engine knows it: the page's
// script can neither choose nor change which frame a post comes from.
//
// Entry points belong to the document they were made for: once their frame shows another document they
// answer no more, so a script that kept them cannot post under the next document's address. A document
// of an opaque origin (a sandboxed frame, a data: address) gets no working entry points at all: its
// address does not tell its origin.
#include <webkit/webkit-web-process-extension.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/ScriptMessageWire.h"

namespace wire = tavit::platform::webkitgtk::wire;
using tavit::platform::gtk::GObjectRef;
using tavit::platform::gtk::HandedData;
using tavit::platform::gtk::SignalConnection;

namespace {

// Which build of the add-in this extension belongs to; it makes each build's extension its own file.
[[maybe_unused, gnu::used]] const char kExtensionBuild[] =
    "Tavit web-process extension, build " TAVIT_WEB_EXTENSION_BUILD;
// The build as pages read it, `window.webkit.extensionBuild`: the page can tell which build's extension
// carries its calls to the add-in.
constexpr const char* kBuildNumber = TAVIT_WEB_EXTENSION_BUILD;

// The names a page's view serves, per page id.
std::map<guint64, std::set<std::string>>& handlerNames() {
    static std::map<guint64, std::set<std::string>> names;
    return names;
}

void storeNames(WebKitWebPage* page, GVariant* parameters) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kHandlersFormat))) {
        return;
    }
    std::set<std::string> names;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(parameters, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
        names.insert(name);
    }
    g_variant_iter_free(iter);
    handlerNames()[webkit_web_page_get_id(page)] = std::move(names);
}

// Counts the documents each frame has shown (by frame id): an entry point made for the n-th document of
// its frame works only while the frame still shows it.
std::map<guint64, guint64>& documentCounts() {
    static std::map<guint64, guint64> counts;
    return counts;
}

// What a frame's entry points need: the page to send through, the frame whose address they report, and
// the document they were made for.
void pageGone(gpointer data, GObject*);

struct FrameBinding {
    FrameBinding(WebKitWebPage* shown, WebKitFrame* bound, guint64 count, bool opaqueOrigin)
        : page(shown), frame(GObjectRef<WebKitFrame>::retain(bound)), document(count), opaque(opaqueOrigin) {
        g_object_weak_ref(G_OBJECT(page), pageGone, this);
    }
    FrameBinding(const FrameBinding&) = delete;
    FrameBinding& operator=(const FrameBinding&) = delete;
    ~FrameBinding() {
        if (page != nullptr) {
            g_object_weak_unref(G_OBJECT(page), pageGone, this);
        }
    }

    WebKitWebPage* page;  // weak: cleared when the page goes
    GObjectRef<WebKitFrame> frame;
    guint64 document;  // the frame's document count when the entry points were made
    bool opaque;       // the document's origin is opaque

    // The frame still shows the document the entry points were made for, and its origin is not opaque.
    bool current() const {
        const auto count = documentCounts().find(webkit_frame_get_id(frame.get()));
        return !opaque && count != documentCounts().end() && count->second == document;
    }
};

void pageGone(gpointer data, GObject*) {
    static_cast<FrameBinding*>(data)->page = nullptr;
}

using HandedBinding = HandedData<FrameBinding>;

gboolean hasHandler(JSCValue* name, gpointer data) {
    const FrameBinding* binding = &HandedBinding::of(data);
    if (binding->page == nullptr || !binding->current() || !jsc_value_is_string(name)) {
        return FALSE;
    }
    g_autofree char* text = jsc_value_to_string(name);
    const auto names = handlerNames().find(webkit_web_page_get_id(binding->page));
    // Until the view has told the page its names every name answers, so a script that runs before that
    // message arrives still reaches the view, which refuses a name it does not serve.
    if (names == handlerNames().end()) {
        return TRUE;
    }
    return names->second.contains(text) ? TRUE : FALSE;
}

// The script calls here are made for their effect; their results are only released.
void dropResult(JSCValue* result) {
    GObjectRef<JSCValue>::adopt(result).reset();
}

struct PendingPost {
    GObjectRef<JSCValue> resolve;
    GObjectRef<JSCValue> reject;
    guint64 page;       // whose waiting posts this one counts among, 0 when it was never sent
    std::size_t bytes;  // the body's bytes it counts among them
};

// What a page has sent to the view and not had answered yet: its posts and their bodies' bytes.
struct Waiting {
    std::size_t posts = 0;
    std::size_t bytes = 0;
};

// Per page id; a page with nothing waiting has no entry.
std::map<guint64, Waiting>& waitingPosts() {
    static std::map<guint64, Waiting> waiting;
    return waiting;
}

using HandedPost = HandedData<PendingPost>;

void finishPost(std::unique_ptr<PendingPost> pending) {
    if (pending->page != 0) {
        const auto waiting = waitingPosts().find(pending->page);
        if (waiting != waitingPosts().end()) {
            waiting->second.bytes -= pending->bytes;
            if (--waiting->second.posts == 0) {
                waitingPosts().erase(waiting);
            }
        }
    }
}

void settle(PendingPost* pending, GVariant* reply, const char* failure) {
    JSCContext* context = jsc_value_get_context(pending->resolve.get());
    if (failure != nullptr || reply == nullptr ||
        !g_variant_is_of_type(reply, G_VARIANT_TYPE(wire::kReplyFormat))) {
        g_autoptr(JSCValue) error = jsc_value_new_string(context, failure != nullptr ? failure : "No reply");
        dropResult(jsc_value_function_call(pending->reject.get(), JSC_TYPE_VALUE, error, G_TYPE_NONE));
        return;
    }
    gint kind = 0;
    gint64 number = 0;
    const char* text = nullptr;
    GVariantIter* members = nullptr;
    const char* error = nullptr;
    g_variant_get(reply, "(ix&sa{sms}m&s)", &kind, &number, &text, &members, &error);
    if (error != nullptr) {
        g_autoptr(JSCValue) message = jsc_value_new_string(context, error);
        dropResult(jsc_value_function_call(pending->reject.get(), JSC_TYPE_VALUE, message, G_TYPE_NONE));
        g_variant_iter_free(members);
        return;
    }
    g_autoptr(JSCValue) value = nullptr;
    switch (kind) {
        case wire::nullValue:
            value = jsc_value_new_null(context);
            break;
        case wire::textValue:
            value = jsc_value_new_string(context, text);
            break;
        case wire::numberValue:
            value = jsc_value_new_number(context, static_cast<double>(number));
            break;
        case wire::objectValue: {
            value = jsc_value_new_object(context, nullptr, nullptr);
            const char* key = nullptr;
            const char* member = nullptr;
            while (g_variant_iter_next(members, "{&sm&s}", &key, &member)) {
                g_autoptr(JSCValue) memberValue =
                    member != nullptr ? jsc_value_new_string(context, member) : jsc_value_new_null(context);
                jsc_value_object_set_property(value, key, memberValue);
            }
            break;
        }
        default:
            value = jsc_value_new_undefined(context);
            break;
    }
    g_variant_iter_free(members);
    dropResult(jsc_value_function_call(pending->resolve.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
    auto pending = HandedPost::take_back(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    settle(pending.get(), reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr,
           error != nullptr ? error->message : nullptr);
    finishPost(std::move(pending));
}

// post(name, body, resolve, reject): called by the frame's entry point.
void postMessage(GPtrArray* arguments, gpointer data) {
    const FrameBinding* binding = &HandedBinding::of(data);
    if (arguments->len < 4) {
        return;
    }
    auto* name = static_cast<JSCValue*>(arguments->pdata[0]);
    auto* body = static_cast<JSCValue*>(arguments->pdata[1]);
    auto pending = std::make_unique<PendingPost>(
        PendingPost{GObjectRef<JSCValue>::retain(JSC_VALUE(arguments->pdata[2])),
                    GObjectRef<JSCValue>::retain(JSC_VALUE(arguments->pdata[3])), 0, 0});
    const guint64 page = binding->page != nullptr ? webkit_web_page_get_id(binding->page) : 0;
    const Waiting waiting = [page] {
        const auto found = waitingPosts().find(page);
        return found != waitingPosts().end() ? found->second : Waiting{};
    }();
    const char* refusal = binding->page == nullptr ? "The page is gone"
                          : binding->opaque        ? "A document of an opaque origin cannot post messages"
                          : !binding->current()    ? "The document is gone"
                          : waiting.posts >= wire::kMostWaitingPosts ? wire::kTooManyWaiting
                                                                     : nullptr;
    // The body's UTF-8 bytes, counted before anything is sent: a longer body, or one that would take the
    // page past the bytes it may have waiting, never leaves this process.
    g_autoptr(GBytes) bodyBytes =
        refusal == nullptr && jsc_value_is_string(body) ? jsc_value_to_string_as_bytes(body) : nullptr;
    const std::size_t size = bodyBytes != nullptr ? g_bytes_get_size(bodyBytes) : 0;
    if (size > wire::kLongestBody) {
        refusal = wire::kBodyTooLong;
    } else if (refusal == nullptr && size > wire::kMostWaitingBytes - waiting.bytes) {
        refusal = wire::kTooManyBytesWaiting;
    }
    if (refusal != nullptr) {
        settle(pending.get(), nullptr, refusal);
        finishPost(std::move(pending));
        return;
    }
    g_autofree char* nameText = jsc_value_to_string(name);
    g_autofree char* bodyText = bodyBytes != nullptr ? jsc_value_to_string(body) : nullptr;
    const char* uri = webkit_frame_get_uri(binding->frame.get());
    GVariant* parameters = g_variant_new(wire::kPostFormat, nameText, bodyText, uri != nullptr ? uri : "",
                                         webkit_frame_is_main_frame(binding->frame.get()));
    pending->page = page;
    pending->bytes = size;
    Waiting& counted = waitingPosts()[page];
    ++counted.posts;
    counted.bytes += size;
    webkit_web_page_send_message_to_view(binding->page, webkit_user_message_new(wire::kPost, parameters),
                                         nullptr, replied, HandedPost::hand_over(std::move(pending)));
}

// Installs window.webkit.messageHandlers in the frame's page world. The handlers object answers only the
// names the view serves, as the engine's own does, so pages can test for a handler.
// A string body of more UTF-16 units than the longest body's bytes is refused here, before it is copied
// out of the script's own memory (its UTF-8 form is never shorter).
constexpr const char* kInstaller = R"JS((function (has, post, longest, tooLong, build) {
  const handlers = new Proxy({}, {
    get(target, name) {
      if (typeof name !== 'string' || !has(name)) return undefined;
      return Object.freeze({
        postMessage(body) {
          if (typeof body === 'string' && body.length > longest) return Promise.reject(new Error(tooLong));
          return new Promise((resolve, reject) => post(name, body, resolve, (text) => reject(new Error(text))));
        }
      });
    },
    has(target, name) { return typeof name === 'string' && has(name); },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: handlers, extensionBuild: build }), configurable: false,
    enumerable: false, writable: false
  });
}))JS";

// Whether the frame's document has an opaque origin, read in a world of the extension's own, where no
// script of the page can change what `origin` says.
bool hasOpaqueOrigin(WebKitFrame* frame) {
    static WebKitScriptWorld* const world = webkit_script_world_new();
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) origin = jsc_context_evaluate(context, "self.origin", -1);
    if (origin == nullptr || !jsc_value_is_string(origin)) {
        return true;
    }
    g_autofree char* text = jsc_value_to_string(origin);
    return g_strcmp0(text, "null") == 0;
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // A new document: every entry point made for the frame's earlier ones stops working.
    const guint64 document = ++documentCounts()[webkit_frame_get_id(frame)];
    const bool opaque = hasOpaqueOrigin(frame);
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) has = jsc_value_new_function(
        context, nullptr, G_CALLBACK(hasHandler),
        HandedBinding::hand_over(std::make_unique<FrameBinding>(page, frame, document, opaque)),
        &HandedBinding::destroy, G_TYPE_BOOLEAN, 1, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) post = jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(postMessage),
        HandedBinding::hand_over(std::make_unique<FrameBinding>(page, frame, document, opaque)),
        &HandedBinding::destroy, G_TYPE_NONE);
    g_autoptr(JSCValue) installer = jsc_context_evaluate(context, kInstaller, -1);
    g_autoptr(JSCValue) longest = jsc_value_new_number(context, static_cast<double>(wire::kLongestBody));
    g_autoptr(JSCValue) tooLong = jsc_value_new_string(context, wire::kBodyTooLong);
    g_autoptr(JSCValue) build = jsc_value_new_string(context, kBuildNumber);
    dropResult(jsc_value_function_call(installer, JSC_TYPE_VALUE, has, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE,
                                       longest, JSC_TYPE_VALUE, tooLong, JSC_TYPE_VALUE, build, G_TYPE_NONE));
}

void namesReplied(GObject* source, GAsyncResult* result, gpointer) {
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    if (reply != nullptr) {
        storeNames(WEBKIT_WEB_PAGE(source), webkit_user_message_get_parameters(reply));
    }
}

gboolean pageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), wire::kHandlers) != 0) {
        return FALSE;
    }
    storeNames(page, webkit_user_message_get_parameters(message));
    return TRUE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    SignalConnection::connect_for_instance_life(page, "user-message-received", G_CALLBACK(pageMessage),
                                                nullptr);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kHandlers, nullptr), nullptr,
                                         namesReplied, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
    SignalConnection::connect_for_instance_life(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    SignalConnection::connect_for_instance_life(webkit_script_world_get_default(), "window-object-cleared",
                                                G_CALLBACK(windowObjectCleared), nullptr);
}
