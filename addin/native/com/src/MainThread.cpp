/*
 * Defines the one PowerPointMainThread object that the library's code shares.
 */
#include "tavit/native/com/MainThread.h"

namespace tavit::native {

PowerPointMainThread g_main_thread;

}  // namespace tavit::native
