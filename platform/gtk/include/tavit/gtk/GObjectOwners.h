// Owners for what GLib counts or connects: a reference to a GObject (GTK widgets, WebKit objects, GIO
// objects), released exactly once, and a handler connected to a signal, disconnected exactly once. Both move
// and never copy, so that an object that holds one cannot be copied into a second release.
//
// Main thread only, as the objects they hold.
#pragma once

#include <glib-object.h>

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

  private:
    explicit GObjectRef(T* object) : object_(object) {}

    T* object_ = nullptr;
};

// A handler connected to a signal of `instance`. The instance must outlive the connection: its owner holds
// a reference to it for at least as long, or the instance outlives the code.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}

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

    void disconnect() {
        if (id_ != 0) {
            g_signal_handler_disconnect(instance_, std::exchange(id_, 0));
            instance_ = nullptr;
        }
    }

  private:
    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

}  // namespace tavit::platform::gtk
