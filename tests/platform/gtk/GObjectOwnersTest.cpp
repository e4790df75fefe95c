/*
 * Exercises the owners that tie GObject references, signal handlers, callback data and main loop
 * sources to C++ scope. The object tests make a plain object in a Watched, whose weak-reference
 * callback raises a flag when the object is disposed, then move, reset or drop an owner and read
 * the flag. A Watched never releases the initial reference, so a test has to pass the object to
 * adopt for it to be freed. Handler and source tests count calls through an int passed as callback
 * data. Where a second disconnect or removal would make GLib complain, a CountedWarnings is
 * installed first and its count must stay 0.
 */
#include "tavit/gtk/GObjectOwners.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace tavit::platform::gtk {
namespace {

// A plain object whose finalization the test sees through a weak reference.
struct Watched {
    // g_object_new returns the object with a count of 1. Watched has no destructor, so that
    // reference stays open until the test adopts `object`.
    Watched() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
        // GLib keeps the address of `gone`, so this Watched has to stay where it is and outlive
        // the object. The flag is raised during dispose, which also covers a forced
        // g_object_run_dispose.
        g_object_weak_ref(
            object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    }
    GObject* object;
    bool gone = false;
};

// Follows one count through the steps: adopt takes over the initial 1, retain makes it 2, and the
// end of the inner block brings it back to 1. Both moves leave it at 1, so the flag may rise at
// the reset and no earlier.
TEST(GObjectRefTest, EachOwnerReleasesItsReferenceOnceAndAMoveHandsItOver) {
    Watched watched;
    {
        auto first = GObjectRef<GObject>::adopt(watched.object);
        {
            const auto second = GObjectRef<GObject>::retain(watched.object);
            EXPECT_EQ(second.get(), watched.object);
        }
        EXPECT_FALSE(watched.gone);
        GObjectRef<GObject> moved = std::move(first);
        // The source of a move has to be empty afterwards, or its destructor would release the
        // reference that `moved` now owns.
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), watched.object);
        GObjectRef<GObject> assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(watched.gone);
        assigned.reset();
        EXPECT_TRUE(watched.gone);
        EXPECT_FALSE(assigned);
    }
    // All three owners are empty when the block ends, so their destructors have nothing left to
    // release.
    EXPECT_TRUE(watched.gone);
}

TEST(GObjectRefTest, AssigningOverAnOwnerReleasesWhatItHeld) {
    Watched a;
    Watched b;
    auto owner = GObjectRef<GObject>::adopt(a.object);
    // Nothing else holds `a`, so if the assignment merely overwrote the pointer, its count would
    // stay at 1 for good.
    owner = GObjectRef<GObject>::adopt(b.object);
    EXPECT_TRUE(a.gone);
    EXPECT_FALSE(b.gone);
    owner.reset();
    EXPECT_TRUE(b.gone);
}

TEST(GObjectRefTest, SinkingTakesTheFloatingReference) {
    // An initially unowned object starts with a count of 1 that is marked floating. Sinking clears
    // the mark and keeps the count at 1, so the owner's end frees the object. A plain g_object_ref
    // would make it 2, and the object would outlive its owner.
    GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    bool gone = false;
    g_object_weak_ref(
        floating, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    {
        const auto owner = GObjectRef<GObject>::sink(floating);
        EXPECT_FALSE(g_object_is_floating(owner.get()));
    }
    EXPECT_TRUE(gone);
}

// An owner copied would release its reference twice.
static_assert(!std::is_copy_constructible_v<GObjectRef<GObject>> &&
              !std::is_copy_assignable_v<GObjectRef<GObject>>);
// The same goes for a handler id: two connections holding one id would both try to disconnect it.
static_assert(!std::is_copy_constructible_v<SignalConnection> &&
              !std::is_copy_assignable_v<SignalConnection>);

TEST(GObjectRefTest, AnObjectHandedOnLivesUntilItsLastHolderGoes) {
    // Shared: the last copy of the pointer releases the reference.
    {
        Watched watched;
        std::shared_ptr<GObject> first = share(GObjectRef<GObject>::adopt(watched.object));
        // The conversion to void shares the control block of `first`, so the release set up by
        // share still runs with the last copy although the type is erased.
        std::shared_ptr<void> second = first;
        first.reset();
        EXPECT_FALSE(watched.gone);
        second.reset();
        EXPECT_TRUE(watched.gone);
        // An empty owner has no reference to share and gives a null pointer.
        EXPECT_EQ(share(GObjectRef<GObject>()), nullptr);
    }
    // Attached to another object's data: released when the key is set again, and with the holder.
    {
        Watched holder;
        Watched first;
        Watched second;
        attach(holder.object, "kept", GObjectRef<GObject>::adopt(first.object));
        // Replacing the value of a key runs the destroy notify stored with the old value, and that
        // releases `first`.
        attach(holder.object, "kept", GObjectRef<GObject>::adopt(second.object));
        EXPECT_TRUE(first.gone);
        EXPECT_EQ(g_object_get_data(holder.object, "kept"), second.object);
        // The temporary owner takes the holder's initial reference and reset drops it at once. The
        // holder's data is cleared as it is finalised, which releases `second`.
        GObjectRef<GObject>::adopt(holder.object).reset();
        EXPECT_TRUE(holder.gone);
        EXPECT_TRUE(second.gone);
    }
    // Released to code that frees it itself.
    {
        Watched watched;
        auto owner = GObjectRef<GObject>::adopt(watched.object);
        // release gives the pointer up without lowering the count, so the reference now belongs to
        // the raw pointer and has to be dropped by hand.
        GObject* handed = owner.release();
        EXPECT_FALSE(owner);
        EXPECT_FALSE(watched.gone);
        GObjectRef<GObject>::release_one(handed);
        EXPECT_TRUE(watched.gone);
    }
}

TEST(GObjectRefTest, AWeakReferenceGivesAStrongOneOnlyWhileTheObjectLives) {
    Watched watched;
    // GLib works with the address of `weak`, so it must be initialised before use, stay in place
    // and be cleared before it leaves scope.
    GWeakRef weak;
    g_weak_ref_init(&weak, watched.object);
    {
        // from_weak adds a reference, making 2. Dropping the initial one below leaves 1, which
        // `strong` holds until the block ends.
        const auto strong = GObjectRef<GObject>::from_weak(&weak);
        EXPECT_EQ(strong.get(), watched.object);
        GObjectRef<GObject>::adopt(watched.object).reset();
        EXPECT_FALSE(watched.gone);
    }
    EXPECT_TRUE(watched.gone);
    // GLib empties the weak reference when the object goes, so the result is an empty owner and
    // not a dangling pointer.
    EXPECT_FALSE(GObjectRef<GObject>::from_weak(&weak));
    g_weak_ref_clear(&weak);
}

TEST(SignalConnectionTest, TheHandlerIsDisconnectedOnceWhenItsOwnerGoes) {
    Watched watched;
    int calls = 0;
    // The plus turns the lambda into a plain function pointer, because G_CALLBACK is a cast that a
    // lambda object does not accept.
    const auto notified = +[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); };
    {
        SignalConnection connection(watched.object,
                                    g_signal_connect(watched.object, "notify", G_CALLBACK(notified), &calls));
        EXPECT_TRUE(connection.connected());
        // The handler id moves along. If `connection` kept it, both destructors would disconnect
        // the same handler.
        SignalConnection moved = std::move(connection);
        EXPECT_FALSE(connection.connected());
        // Emitted by hand with a null parameter spec, which the handler leaves unread.
        g_signal_emit_by_name(watched.object, "notify", nullptr);
        EXPECT_EQ(calls, 1);
    }
    g_signal_emit_by_name(watched.object, "notify", nullptr);
    EXPECT_EQ(calls, 1);
    GObjectRef<GObject>::adopt(watched.object).reset();
    EXPECT_TRUE(watched.gone);
}

// GLib's warnings of one domain, counted while this lives.
class CountedWarnings {
  public:
    // Takes criticals and warnings of the domain away from GLib's default log handler and counts
    // them. GLib gets the address of count_, so the object has to stay in place while it lives.
    explicit CountedWarnings(const char* domain)
        : domain_(domain),
          handler_(g_log_set_handler(
              domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
              [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
              &count_)) {}
    // Without the removal, the next warning of the domain would write through a pointer to a
    // count_ that is gone.
    ~CountedWarnings() { g_log_remove_handler(domain_, handler_); }
    int count() const { return count_; }

  private:
    const char* domain_;
    int count_ = 0;
    // Declared after count_, so the counter is already 0 when the handler is installed.
    guint handler_;
};

// Here the instance loses its handler before the connection goes. The object itself survives the
// dispose, as its initial reference is still held, so the connection ends with an id that no
// longer names a handler. Disconnecting such an id makes GLib warn, and the count would then not
// be 0.
TEST(SignalConnectionTest, AHandlerTheInstanceDroppedWhenDisposedIsNotDisconnectedAgain) {
    const CountedWarnings warnings("GLib-GObject");
    Watched watched;
    int calls = 0;
    {
        const auto connection = SignalConnection::connect(
            watched.object, "notify",
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); }), &calls);
        g_signal_emit_by_name(watched.object, "notify", nullptr);
        // Disposing drops every handler of the instance, as a destroyed widget's.
        g_object_run_dispose(watched.object);
        // No handler is left to hear this one, so `calls` stays at 1.
        g_signal_emit_by_name(watched.object, "notify", nullptr);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(warnings.count(), 0);
    GObjectRef<GObject>::adopt(watched.object).reset();
}

TEST(WeakSignalConnectionTest, DisconnectsWhileTheInstanceLivesAndLeavesAFinalisedOneAlone) {
    const CountedWarnings warnings("GLib-GObject");
    int calls = 0;
    const auto notified =
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); });
    Watched lives;
    {
        // Starts out unconnected and gets its handler through connect. As `lives` is still there
        // when the block ends, the handler has to be disconnected then, and the next emission is
        // not counted.
        WeakSignalConnection connection;
        connection.connect(lives.object, "notify", notified, &calls);
        EXPECT_TRUE(connection.connected());
        g_signal_emit_by_name(lives.object, "notify", nullptr);
    }
    g_signal_emit_by_name(lives.object, "notify", nullptr);
    EXPECT_EQ(calls, 1);
    GObjectRef<GObject>::adopt(lives.object).reset();

    // The instance is freed first, as a library frees its own objects when the process exits.
    Watched finalised;
    {
        WeakSignalConnection connection;
        connection.connect(finalised.object, "notify", notified, &calls);
        // The last reference goes while the connection still exists. From here on the instance
        // pointer is dangling, so the connection has to notice the end by itself and its
        // destructor must not touch the instance.
        GObjectRef<GObject>::adopt(finalised.object).reset();
        ASSERT_TRUE(finalised.gone);
        EXPECT_FALSE(connection.connected());
    }
    EXPECT_EQ(warnings.count(), 0);
}

// Data whose end the test sees.
struct Tracked {
    explicit Tracked(int& ends) : ends_(ends) {}
    // A copy would add an end of its own, and the count would no longer tell how often the handed
    // data was freed.
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { ++ends_; }
    int& ends_;
};

TEST(HandedDataTest, DataHandedToGLibIsFreedOnceWhenGLibDropsItsCallback) {
    const CountedWarnings warnings("GLib-GObject");
    // An object's data: freed when its key is set again, and with the object.
    {
        Watched holder;
        int ends = 0;
        attach(holder.object, "kept", std::make_unique<Tracked>(ends));
        // Setting the key again frees the first Tracked, so `ends` is 1. The second is freed with
        // the holder, which makes it 2.
        attach(holder.object, "kept", std::make_unique<Tracked>(ends));
        EXPECT_EQ(ends, 1);
        GObjectRef<GObject>::adopt(holder.object).reset();
        EXPECT_EQ(ends, 2);
    }
    // A connection's data: seen by the handler while it is connected.
    {
        Watched watched;
        struct Counter {
            // A reference, because the Counter is freed with the connection while the total is
            // read after that.
            int& calls;
        };
        // `of` turns the untyped pointer back into a Counter. GLib does not check the type, so it
        // has to be the one handed to connect below.
        const auto counted =
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { ++HandedData<Counter>::of(data).calls; });
        int calls = 0;
        {
            const auto connection = SignalConnection::connect(watched.object, "notify", counted,
                                                              std::make_unique<Counter>(Counter{calls}));
            g_signal_emit_by_name(watched.object, "notify", nullptr);
        }
        g_signal_emit_by_name(watched.object, "notify", nullptr);
        EXPECT_EQ(calls, 1);
        GObjectRef<GObject>::adopt(watched.object).reset();
    }
    // Freed with the handler, whichever way it goes: disconnected, or dropped by the disposed instance (a
    // handler for the instance's life).
    {
        Watched disconnected;
        Watched disposed;
        int ends = 0;
        const auto nothing = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {});
        {
            const auto connection = SignalConnection::connect(disconnected.object, "notify", nothing,
                                                              std::make_unique<Tracked>(ends));
            EXPECT_EQ(ends, 0);
        }
        EXPECT_EQ(ends, 1);
        // No owner is kept for this handler, so it lasts until the instance drops it. The dispose
        // below does that and frees the data, taking `ends` from 1 to 2.
        SignalConnection::connect_for_instance_life(disposed.object, "notify", nothing,
                                                    std::make_unique<Tracked>(ends));
        g_object_run_dispose(disposed.object);
        EXPECT_EQ(ends, 2);
        GObjectRef<GObject>::adopt(disconnected.object).reset();
        GObjectRef<GObject>::adopt(disposed.object).reset();
        // Finalising both objects must find no data left; a second free would raise the count
        // above 2.
        EXPECT_EQ(ends, 2);
    }
    EXPECT_EQ(warnings.count(), 0);
}

TEST(SourceIdTest, ASourceIsRemovedOnceUnlessItEndedByItself) {
    // GLib logs a critical in this domain when asked to remove a source id it no longer has.
    const CountedWarnings warnings("GLib");
    GMainContext* context = g_main_context_default();
    int runs = 0;
    const auto counted = +[](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
    };
    // Removed when its owner goes (or is assigned over): it never runs.
    {
        SourceId first(g_idle_add(counted, &runs));
        SourceId moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        // The assignment has to remove the first idle source, and the end of the block the second.
        // The loop has not run in between, so neither gets a turn.
        moved = SourceId(g_idle_add(counted, &runs));
    }
    // Runs until nothing is ready. A source left behind would return G_SOURCE_CONTINUE and be
    // ready at each pass, so a missed removal shows as a loop that does not end.
    while (g_main_context_iteration(context, FALSE) != FALSE) {
    }
    EXPECT_EQ(runs, 0);

    // Ended by itself: its owner forgets it, and removes nothing when it goes (GLib would warn).
    struct Ending {
        // The owner sits in the callback's own data, so that the callback can reach it.
        SourceId source;
        int runs = 0;
    } ending;
    ending.source = SourceId(g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<Ending*>(data);
            ++self->runs;
            // Has to come before the return: G_SOURCE_REMOVE makes GLib destroy the source, and an
            // id still held would then name nothing.
            self->source.ended();
            return G_SOURCE_REMOVE;
        },
        &ending));
    while (g_main_context_iteration(context, FALSE) != FALSE) {
    }
    EXPECT_EQ(ending.runs, 1);
    EXPECT_FALSE(ending.source);
    // With the id forgotten this does nothing; with it kept, GLib would log and the count below
    // would be 1.
    ending.source.remove();
    EXPECT_EQ(warnings.count(), 0);
}

TEST(SourcePtrTest, AnAttachedSourceIsTakenOffItsContextWithItsOwner) {
    // A context of its own keeps sources of the default context out of the iterations and out of
    // the pending check at the end.
    const auto context = std::unique_ptr<GMainContext, decltype(&g_main_context_unref)>(
        g_main_context_new(), &g_main_context_unref);
    int runs = 0;
    int ends = 0;
    {
        // Attaching gives the context a reference of its own, so dropping the owner's reference
        // would not be enough: the source must also be destroyed to stop running.
        const SourcePtr source(g_idle_source_new());
        g_source_set_callback(
            source.get(),
            +[](gpointer data) -> gboolean {
                ++*static_cast<int*>(data);
                return G_SOURCE_CONTINUE;
            },
            &runs, nullptr);
        g_source_attach(source.get(), context.get());
        // Its callback's data goes when the source is finalised.
        const SourcePtr watched(g_idle_source_new());
        // hand_over gives the Tracked up as a raw pointer, and destroy is the notify that frees it
        // once the source lets go of its callback.
        g_source_set_callback(
            watched.get(), +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
            HandedData<Tracked>::hand_over(std::make_unique<Tracked>(ends)), &HandedData<Tracked>::destroy);
        g_source_attach(watched.get(), context.get());
        // One pass without blocking dispatches both idle sources once, as they have the same
        // priority, so `runs` is exactly 1.
        g_main_context_iteration(context.get(), FALSE);
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(ends, 1);
    g_main_context_iteration(context.get(), FALSE);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(g_main_context_pending(context.get()));
}

}  // namespace
}  // namespace tavit::platform::gtk
