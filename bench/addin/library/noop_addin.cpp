// An add-in library that does nothing: the baseline of the connection benchmark. Its connection returns at
// once and opens its gate on the next turn of the host's main loop, writing the line the real library's log
// writes as its gate opens; a ribbon action waits for the gate.
#include <glib.h>

#include <cstdint>
#include <cstdio>

#include "tavit/automation/Automation.h"

#define NOOP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool g_connected = false;
bool g_actionWaiting = false;

void runAction() {
    std::fprintf(stderr, "Control action received: TavitBenchButton for presentation 0.\n");
}

gboolean openGate(gpointer) {
    std::fprintf(stderr, "Loading the addin took 0 ms.\n");
    g_connected = true;
    if (g_actionWaiting) {
        g_actionWaiting = false;
        runAction();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

NOOP_EXPORT void Bridge_OnConnection(IUnknown*, int32_t) {
    g_idle_add(openGate, nullptr);
}

NOOP_EXPORT void Bridge_OnDisconnection() {
    g_connected = false;
}

NOOP_EXPORT void Bridge_Control_OnAction(IUnknown*, const char*, const char*) {
    if (g_connected)
        runAction();
    else
        g_actionWaiting = true;
}
