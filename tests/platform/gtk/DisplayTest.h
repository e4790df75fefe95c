// GTK needs a display. Under xvfb-run (as CI runs these tests) one must be there; without xvfb-run the
// session's display is used, and a case skips when there is none.
#pragma once

#include <gtest/gtest.h>

#include "tavit/gtk/GtkWindowSource.h"

#ifdef TAVIT_TESTS_UNDER_XVFB
#define TAVIT_REQUIRE_DISPLAY() \
    ASSERT_TRUE(::tavit::platform::gtk::initialize_gtk()) << "xvfb-run gave no display"
#else
#define TAVIT_REQUIRE_DISPLAY()                                          \
    do {                                                                 \
        if (!::tavit::platform::gtk::initialize_gtk()) {                 \
            GTEST_SKIP() << "no display, and xvfb-run is not installed"; \
        }                                                                \
    } while (false)
#endif
