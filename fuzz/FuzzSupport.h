// What every fuzz target shares: the oracle's failure (a crash libFuzzer keeps the input of) and a
// scratch folder of the process, on a memory file system where there is one.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tavit/log/LoggingSystem.h"

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "oracle failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition); \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace tavit::fuzz {

// A folder of its own for this process, removed at exit; parallel jobs (-jobs, -workers) never share one.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tavit-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// The labelled loggers of the code under test say only what is critical: a line per refused input on
// standard error would cost more than the input itself.
inline void quietLogs() {
    platform::log::LoggingSystem::bootstrap([](const std::string& label) {
        return std::make_shared<platform::log::StderrLogHandler>(label, platform::log::Level::critical);
    });
}

}  // namespace tavit::fuzz
