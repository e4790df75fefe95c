// Under AddressSanitizer only, for a program that draws with GTK: the blocks that Mesa's software GL driver
// allocates itself are left out of the leak check at exit. The driver loses a block of its own start-up in
// every program that draws with GL, and keeps a texture's storage (and its record of it) after a web
// process of a view was killed under GTK's GL renderer; whose reference keeps that was not found. The
// driver has no frame pointers and no symbols, so the check sees only the driver's first frame and could
// only name the driver's file: a rule of the check matches any frame of a stack, and so would leave out
// every block that code the driver called allocated. Here only a block whose first frame above the
// allocator lies in the driver's code is left out; what it points to counts as reachable, as under any
// rule of the check. Every other block is checked, whatever called the code that allocated it.
//
// Include this file in exactly one source file of a program: it defines the sanitizer's allocation hook.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAVIT_GL_DRIVER_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIT_GL_DRIVER_LEAK_CHECK 1
#endif
#endif

#ifdef TAVIT_GL_DRIVER_LEAK_CHECK
#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavit::platform::gtk::gl_driver_leak_check {

// Where the driver's code lies, as last found (nothing when it is not loaded), and the loader's counts of
// libraries loaded and unloaded when it was looked for.
struct Place {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<unsigned long long> loads{~0ULL};
    std::atomic<unsigned long long> unloads{~0ULL};
};
inline Place place;

struct Counts {
    unsigned long long loads = 0;
    unsigned long long unloads = 0;
};

// The loader's counts, read from its first library.
inline Counts loader_counts() {
    Counts counts;
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* into) -> int {
            static_cast<Counts*>(into)->loads = module->dlpi_adds;
            static_cast<Counts*>(into)->unloads = module->dlpi_subs;
            return 1;
        },
        &counts);
    return counts;
}

// Looks for the driver again when a library was loaded or unloaded since the last look.
inline void follow_the_driver() {
    const Counts counts = loader_counts();
    if (counts.loads == place.loads.load(std::memory_order_relaxed) &&
        counts.unloads == place.unloads.load(std::memory_order_relaxed)) {
        return;
    }
    std::uintptr_t found[2] = {0, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* into) -> int {
            if (!module->dlpi_name || !std::strstr(module->dlpi_name, "swrast_dri.so")) {
                return 0;
            }
            auto* range = static_cast<std::uintptr_t*>(into);
            for (int i = 0; i < module->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = module->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
                    range[0] = module->dlpi_addr + segment.p_vaddr;
                    range[1] = range[0] + segment.p_memsz;
                }
            }
            return 1;
        },
        found);
    place.start.store(found[0], std::memory_order_relaxed);
    place.end.store(found[1], std::memory_order_relaxed);
    place.loads.store(counts.loads, std::memory_order_relaxed);
    place.unloads.store(counts.unloads, std::memory_order_relaxed);
}

}  // namespace tavit::platform::gtk::gl_driver_leak_check

// Run by the sanitizer's allocator after each allocation.
extern "C" __attribute__((visibility("default"))) void __sanitizer_malloc_hook(const volatile void* block,
                                                                               std::size_t) {
    namespace check = tavit::platform::gtk::gl_driver_leak_check;
    check::follow_the_driver();
    const std::uintptr_t start = check::place.start.load(std::memory_order_relaxed);
    if (start == 0) {
        return;
    }
    // The allocator's own frame, then its caller.
    void* frames[2] = {};
    int thread = 0;
    if (__asan_get_alloc_stack(const_cast<void*>(block), frames, 2, &thread) < 2) {
        return;
    }
    const auto caller = reinterpret_cast<std::uintptr_t>(frames[1]);
    if (caller >= start && caller < check::place.end.load(std::memory_order_relaxed)) {
        __lsan_ignore_object(const_cast<void*>(block));
    }
}
#endif
