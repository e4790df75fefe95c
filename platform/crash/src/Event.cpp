/*
 * Turns levels, times and breadcrumbs into the forms that events are written in, and makes random
 * hex ids. Ids come from a generator per thread, which a process-wide fork counter tells when to
 * seed itself anew. The other functions depend only on their arguments.
 */
#include "tavit/crash/Event.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "tavit/system/Random.h"

namespace tavit::platform::crash {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warning:
            return "warning";
        case Level::error:
            return "error";
        case Level::fatal:
            return "fatal";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "error";
}

namespace {

// Ids need to be unique, not secret: each thread draws them from its own generator, seeded from the
// system's random source once (and again in a child made by fork(), which would otherwise repeat its
// parent's ids), instead of a system call per id.
std::atomic<unsigned> g_forks{0};

std::uint64_t system_seed() {
    std::vector<unsigned char> bytes(sizeof(std::uint64_t));
    // A failure is thrown on to the caller of random_hex_id(): a fixed seed instead would make ids
    // repeat.
    if (!system::fill_random(bytes)) {
        throw std::runtime_error("The system's random source failed.");
    }
    std::uint64_t seed = 0;
    std::memcpy(&seed, bytes.data(), sizeof seed);
    return seed;
}

std::mt19937_64& id_generator() {
    // A static's initializer runs once, even with several threads arriving together, so the fork
    // handler is registered once. It comes before the seeding below, so that no fork after the
    // first seed goes uncounted.
    static const bool watching = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    static_cast<void>(watching);
    thread_local std::mt19937_64 generator{system_seed()};
    thread_local unsigned seeded_at = g_forks.load(std::memory_order_relaxed);
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    // The child's counter goes from 0 to 1 while the copied seeded_at is still 0, so the child
    // seeds again; the parent's counter does not move.
    if (seeded_at != forks) {
        generator.seed(system_seed());
        seeded_at = forks;
    }
    return generator;
}

}  // namespace

std::string random_hex_id(std::size_t hex_digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::mt19937_64& generator = id_generator();
    std::string id(hex_digits, '0');
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        // One 64-bit draw holds 16 digits of 4 bits each, used from the lowest up. A 32-digit id
        // draws at i = 0 and i = 16.
        if (i % 16 == 0) {
            bits = generator();
        }
        id[i] = kDigits[bits & 0xF];
        bits >>= 4;
    }
    return id;
}

double timestamp_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

nlohmann::json to_json(const Breadcrumb& breadcrumb) {
    nlohmann::json object{{"timestamp", timestamp_seconds(breadcrumb.timestamp)},
                          {"level", level_name(breadcrumb.level)}};
    if (!breadcrumb.category.empty()) {
        object["category"] = breadcrumb.category;
    }
    if (!breadcrumb.type.empty()) {
        object["type"] = breadcrumb.type;
    }
    if (!breadcrumb.message.empty()) {
        object["message"] = breadcrumb.message;
    }
    // Null, arrays, plain values and empty objects are all left out.
    if (breadcrumb.data.is_object() && !breadcrumb.data.empty()) {
        object["data"] = breadcrumb.data;
    }
    return object;
}

}  // namespace tavit::platform::crash
