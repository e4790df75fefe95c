// The waits of tests that turn GLib's default main context (GTK, the web engine, D-Bus): the same rule as
// Wait.h, a wait that runs out ends the case where it waited.
#pragma once

#include <glib.h>

#include <chrono>
#include <concepts>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "tavit/testing/Wait.h"

namespace tavit::testing {

// Turns the default main context until `done` holds.
inline void waitUntilInMainContext(const std::function<bool()>& done, std::string_view what = {},
                                   std::chrono::milliseconds limit = kSlowWaitLimit,
                                   const std::source_location& where = std::source_location::current()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            waitRanOut(what, limit, where);
        }
        // Block for what comes next, but look at `done` and the clock at least every 50 ms: the condition
        // may turn true on another thread.
        GSource* tick = g_timeout_source_new(50);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
}

// The same, where `describe` tells what the case saw by the time the wait ran out.
template <std::invocable Describe>
void waitUntilInMainContext(const std::function<bool()>& done, Describe describe,
                            std::chrono::milliseconds limit = kSlowWaitLimit,
                            const std::source_location& where = std::source_location::current()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    waitUntilInMainContext([&] { return done() || std::chrono::steady_clock::now() >= deadline; }, {}, limit,
                           where);
    if (!done()) {
        waitRanOut(std::string(describe()), limit, where);
    }
}

// Turns the default main context for `span` of real time, for a case that shows something does not happen
// meanwhile, or lets drawing settle before it reads the screen.
inline void turnMainContextFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    bool over = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(span.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    while (!over && std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!over) {
        g_source_remove(timer);
    }
}

}  // namespace tavit::testing
