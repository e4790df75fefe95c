// Owners for what GLib counts or connects: a reference to a GObject (GTK widgets, WebKit objects, GIO
// objects), released exactly once, and a handler connected to a signal, disconnected exactly once. Both move
// and never copy, so that an object that holds one cannot be copied into a second release. Beside them, the
// owners of GLib's other counted or allocated values (errors, variants, byte buffers, strings, lists of
// references), each freed by its own function.
//
// Beside them, the one owner of C++ data handed to GLib with a callback (`HandedData`), freed by GLib through
// its destroy notify, and the owners of what a main loop runs: a loop, a source, a source's id.
//
// Header only, needing GLib's object system alone (no GTK): what holds GObjects without showing widgets
// (GIO, the keychain, the web-process extension) uses it too. Main thread only, as the objects they hold.
// Signals are connected and disconnected here alone (scripts/check-code-rules).
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tavit::platform::gtk {

template <typename T>
class GObjectRef {
  public:
    GObjectRef() = default;

    // Takes over a reference the caller holds: the result of a "_new" function that returns a full one.
    [[nodiscard]] static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Takes a reference of its own on an object someone else holds.
    [[nodiscard]] static GObjectRef retain(T* object) {
        if (object != nullptr) {
            g_object_ref(object);
        }
        return GObjectRef(object);
    }
    // Takes the floating reference of a new widget (or a reference of its own on one already sunk).
    [[nodiscard]] static GObjectRef sink(T* object) {
        if (object != nullptr) {
            g_object_ref_sink(object);
        }
        return GObjectRef(object);
    }

    // Takes the strong reference a weak one gives while its object lives; empty once the object is gone.
    [[nodiscard]] static GObjectRef from_weak(GWeakRef* weak) {
        return GObjectRef(static_cast<T*>(g_weak_ref_get(weak)));
    }

    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases the reference now; the owner holds nothing after.
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            g_object_unref(object);
        }
    }

    // Hands the reference over to code that releases it itself (GLib's own owners below); the owner holds
    // nothing after.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

    // Releases one reference: the function GLib calls where it owns a reference it was handed.
    static void release_one(gpointer object) {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }

  private:
    explicit GObjectRef(T* object) : object_(object) {}

    T* object_ = nullptr;
};

// A reference shared by whoever holds a copy of the pointer, released when the last copy goes.
template <typename T>
[[nodiscard]] std::shared_ptr<T> share(GObjectRef<T> reference) {
    if (!reference) {
        return nullptr;
    }
    auto holder = std::make_shared<GObjectRef<T>>(std::move(reference));
    T* object = holder->get();
    return std::shared_ptr<T>(std::move(holder), object);
}

// Hands `reference` to `holder`'s data under `key`: released when the holder goes or the key is set again.
template <typename T>
void attach(gpointer holder, const char* key, GObjectRef<T> reference) {
    g_object_set_data_full(G_OBJECT(holder), key, reference.release(), &GObjectRef<T>::release_one);
}

// C++ data handed to GLib with a callback: GLib holds it from `hand_over` until it drops the callback (a
// source removed, a handler disconnected, an object's data replaced or finalised), then frees it through
// the destroy notify given with it. The one place such data is deleted.
template <typename T>
struct HandedData {
    // Hands `data` over to GLib, which frees it through `destroy` (or `destroy_closure`).
    [[nodiscard]] static gpointer hand_over(std::unique_ptr<T> data) { return data.release(); }
    // The data, seen by a callback.
    static T& of(gpointer data) { return *static_cast<T*>(data); }
    // Takes back data GLib hands back once and frees with no notify of its own (an asynchronous call's user
    // data, returned to its ready callback).
    [[nodiscard]] static std::unique_ptr<T> take_back(gpointer data) {
        return std::unique_ptr<T>(static_cast<T*>(data));
    }
    // The destroy notify of a source, a task's data or an object's data.
    static void destroy(gpointer data) { take_back(data).reset(); }
    // The destroy notify of a signal handler's data.
    static void destroy_closure(gpointer data, GClosure*) { destroy(data); }
};

// Hands `data` to `holder`'s data under `key`: freed when the holder goes or the key is set again.
template <typename T>
void attach(gpointer holder, const char* key, std::unique_ptr<T> data) {
    g_object_set_data_full(G_OBJECT(holder), key, HandedData<T>::hand_over(std::move(data)),
                           &HandedData<T>::destroy);
}

// A handler connected to a signal of `instance`. The instance must outlive the connection: its owner holds
// a reference to it for at least as long, or the instance outlives the code.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
    // Connects `handler` to `signal` of `instance`, called with `data`.
    [[nodiscard]] static SignalConnection connect(gpointer instance, const char* signal, GCallback handler,
                                                  gpointer data) {
        return SignalConnection(instance, g_signal_connect(instance, signal, handler, data));
    }
    // Connects `handler` with data of its own, freed when the handler is disconnected or the instance drops
    // it.
    template <typename T>
    [[nodiscard]] static SignalConnection connect(gpointer instance, const char* signal, GCallback handler,
                                                  std::unique_ptr<T> data) {
        return SignalConnection(instance, connect_data(instance, signal, handler, std::move(data)));
    }

    // Connects `handler` for the instance's whole life: the instance drops it when it is disposed, and no
    // owner disconnects it before. Only for data that lives at least as long as the instance (none, the
    // instance itself, a widget inside it, what its own data holds).
    static void connect_for_instance_life(gpointer instance, const char* signal, GCallback handler,
                                          gpointer data) {
        g_signal_connect(instance, signal, handler, data);
    }
    // The same with data of its own, freed with the handler.
    template <typename T>
    static void connect_for_instance_life(gpointer instance, const char* signal, GCallback handler,
                                          std::unique_ptr<T> data) {
        connect_data(instance, signal, handler, std::move(data));
    }

    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::exchange(other.instance_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    bool connected() const { return id_ != 0; }

    // Disconnects the handler unless the instance has dropped it already (a disposed widget drops all of
    // its handlers).
    void disconnect() {
        if (const gulong id = std::exchange(id_, 0); id != 0) {
            if (g_signal_handler_is_connected(instance_, id)) {
                g_signal_handler_disconnect(instance_, id);
            }
            instance_ = nullptr;
        }
    }

  private:
    template <typename T>
    static gulong connect_data(gpointer instance, const char* signal, GCallback handler,
                               std::unique_ptr<T> data) {
        return g_signal_connect_data(instance, signal, handler, HandedData<T>::hand_over(std::move(data)),
                                     &HandedData<T>::destroy_closure, GConnectFlags{});
    }

    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

// A handler connected to a signal of an instance that may be finalised before the connection goes (an object
// a library of its own frees as the process exits, while this code is still loaded): disconnected once, and
// only while the instance lives. Stays where it was made: the instance knows where it is.
class WeakSignalConnection {
  public:
    WeakSignalConnection() { g_weak_ref_init(&instance_, nullptr); }
    WeakSignalConnection(const WeakSignalConnection&) = delete;
    WeakSignalConnection& operator=(const WeakSignalConnection&) = delete;
    ~WeakSignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    // Connects `handler` to `signal` of `instance`, called with `data`, in place of what it held.
    void connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
        disconnect();
        id_ = g_signal_connect(instance, signal, handler, data);
        g_weak_ref_set(&instance_, instance);
    }

    // Whether the handler is connected to an instance that still lives.
    bool connected() {
        const auto instance = GObjectRef<GObject>::from_weak(&instance_);
        return instance && id_ != 0 && g_signal_handler_is_connected(instance.get(), id_);
    }

    void disconnect() {
        if (const gulong id = std::exchange(id_, 0); id != 0) {
            if (const auto instance = GObjectRef<GObject>::from_weak(&instance_);
                instance && g_signal_handler_is_connected(instance.get(), id)) {
                g_signal_handler_disconnect(instance.get(), id);
            }
            g_weak_ref_set(&instance_, nullptr);
        }
    }

  private:
    GWeakRef instance_;
    gulong id_ = 0;
};

// GLib's other values, each freed by its own function.
struct GLibFree {
    void operator()(GError* error) const { g_error_free(error); }
    void operator()(GVariant* value) const { g_variant_unref(value); }
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
    void operator()(char* text) const { g_free(text); }
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
    // A source is taken off its context, if it was attached, then released.
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using ErrorPtr = std::unique_ptr<GError, GLibFree>;
using VariantPtr = std::unique_ptr<GVariant, GLibFree>;
using BytesPtr = std::unique_ptr<GBytes, GLibFree>;
// A string GLib allocated and the caller frees.
using StringPtr = std::unique_ptr<char, GLibFree>;
using MainLoopPtr = std::unique_ptr<GMainLoop, GLibFree>;
// A source made by its owner (g_source_new), destroyed and released with the owner.
using SourcePtr = std::unique_ptr<GSource, GLibFree>;

// A source added to the default main context by its id (an idle or a timeout callback), removed once when
// the owner goes or another takes its place, unless it has ended: a callback that returns G_SOURCE_REMOVE
// calls `ended()` first.
class SourceId {
  public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            remove();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { remove(); }

    bool active() const { return id_ != 0; }
    explicit operator bool() const { return active(); }

    // Removes the source, if it is still there.
    void remove() {
        if (const guint id = std::exchange(id_, 0); id != 0) {
            g_source_remove(id);
        }
    }
    // The source has ended by itself: there is nothing left to remove.
    void ended() { id_ = 0; }

  private:
    guint id_ = 0;
};

// A list that holds a reference to each of its objects.
struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, &GObjectRef<GObject>::release_one); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

}  // namespace tavit::platform::gtk
