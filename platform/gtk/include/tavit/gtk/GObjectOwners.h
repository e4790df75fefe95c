// Owners for what GLib counts or connects: a reference to a GObject (GTK widgets, WebKit objects, GIO
// objects), released exactly once, and a handler connected to a signal, disconnected exactly once. Both move
// and never copy, so that an object that holds one cannot be copied into a second release. Beside them, the
// owners of GLib's other counted or allocated values (errors, variants, byte buffers, strings, lists of
// references), each freed by its own function.
//
// Header only, needing GLib's object system alone (no GTK): what holds GObjects without showing widgets
// (GIO, the keychain, the web-process extension) uses it too. Main thread only, as the objects they hold.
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
};
using ErrorPtr = std::unique_ptr<GError, GLibFree>;
using VariantPtr = std::unique_ptr<GVariant, GLibFree>;
using BytesPtr = std::unique_ptr<GBytes, GLibFree>;
// A string GLib allocated and the caller frees.
using StringPtr = std::unique_ptr<char, GLibFree>;

// A list that holds a reference to each of its objects.
struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, &GObjectRef<GObject>::release_one); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

}  // namespace tavit::platform::gtk
