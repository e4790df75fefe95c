#include "tavit/gtk/GObjectOwners.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavit::platform::gtk {
namespace {

// A plain object whose finalization the test sees through a weak reference.
struct Watched {
    Watched() : object(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
        g_object_weak_ref(
            object, [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone);
    }
    GObject* object;
    bool gone = false;
};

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
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.get(), watched.object);
        GObjectRef<GObject> assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(watched.gone);
        assigned.reset();
        EXPECT_TRUE(watched.gone);
        EXPECT_FALSE(assigned);
    }
    EXPECT_TRUE(watched.gone);
}

TEST(GObjectRefTest, AssigningOverAnOwnerReleasesWhatItHeld) {
    Watched a;
    Watched b;
    auto owner = GObjectRef<GObject>::adopt(a.object);
    owner = GObjectRef<GObject>::adopt(b.object);
    EXPECT_TRUE(a.gone);
    EXPECT_FALSE(b.gone);
    owner.reset();
    EXPECT_TRUE(b.gone);
}

TEST(GObjectRefTest, SinkingTakesTheFloatingReference) {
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

TEST(SignalConnectionTest, TheHandlerIsDisconnectedOnceWhenItsOwnerGoes) {
    Watched watched;
    int calls = 0;
    const auto notified = +[](GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); };
    {
        SignalConnection connection(watched.object,
                                    g_signal_connect(watched.object, "notify", G_CALLBACK(notified), &calls));
        EXPECT_TRUE(connection.connected());
        SignalConnection moved = std::move(connection);
        EXPECT_FALSE(connection.connected());
        g_signal_emit_by_name(watched.object, "notify", nullptr);
        EXPECT_EQ(calls, 1);
    }
    g_signal_emit_by_name(watched.object, "notify", nullptr);
    EXPECT_EQ(calls, 1);
    GObjectRef<GObject>::adopt(watched.object).reset();
    EXPECT_TRUE(watched.gone);
}

}  // namespace
}  // namespace tavit::platform::gtk
