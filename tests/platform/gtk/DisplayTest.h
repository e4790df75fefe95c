// GTK needs a display. Under scripts/with-xvfb (as CI runs these tests) one must be there; without Xvfb the
// session's display is used, and a case skips when there is none.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tavit/gtk/GtkWindowSource.h"

#ifdef TAVIT_TESTS_UNDER_XVFB
// Without the display the wrapper should have given, nothing of the case (its tear-down included) can run.
#define TAVIT_REQUIRE_DISPLAY()                                   \
    do {                                                          \
        if (!::tavit::platform::gtk::initialize_gtk()) {          \
            ADD_FAILURE() << "scripts/with-xvfb gave no display"; \
            std::fflush(stdout);                                  \
            std::_Exit(EXIT_FAILURE);                             \
        }                                                         \
    } while (false)
#else
#define TAVIT_REQUIRE_DISPLAY()                                      \
    do {                                                             \
        if (!::tavit::platform::gtk::initialize_gtk()) {             \
            GTEST_SKIP() << "no display, and Xvfb is not installed"; \
        }                                                            \
    } while (false)
#endif
