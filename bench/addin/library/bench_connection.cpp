// Connecting the add-in library, against a library that does nothing, measured in the same run (these
// machines are noisy, so only the ratios mean much). Both are loaded into this process as PowerPoint loads
// them, with an in-memory PowerPoint; the service stand-in runs in-process and the real library is pointed
// at it (test environment, a HOME of the run's own, no stored sign-in).
//
// Two figures per library and their ratios:
// - sync_ns: the time inside Bridge_OnConnection, the part PowerPoint waits for;
// - gate_ns: from that call until the connection sequence has opened the gate that a ribbon action queued
//   right after the call waits for. The host turns its main loop meanwhile, as PowerPoint does.
// The real library's gate is seen by the line its connection sequence logs as it opens it ("Loading the
// addin took … ms."), mirrored to standard error (read from a pipe here); the baseline library writes the
// same line once its gate opened on the next turn of the main loop.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tavit/bench/Quick.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/service/ServiceStandIn.h"

namespace fs = std::filesystem;
namespace ppt = tavit::standins::powerpoint;
namespace service = tavit::standins::service;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kDylibDefault = 0x1001;
constexpr const char* kGateLine = "Loading the addin took ";

// Standard error, replaced by a pipe this process reads: the real library mirrors its log lines there.
class StandardErrorPipe {
  public:
    StandardErrorPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        read_ = ends[0];
        ::fcntl(read_, F_SETFL, O_NONBLOCK);
        ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
    ~StandardErrorPipe() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(read_);
    }
    // Reads what is there; true once `marker` has been written since the last clear().
    bool saw(const char* marker) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;)
            text_.append(buffer, static_cast<std::size_t>(n));
        return text_.find(marker) != std::string::npos;
    }
    void clear() {
        saw("");
        text_.clear();
    }

  private:
    int read_ = -1;
    int saved_ = -1;
    std::string text_;
};

struct Library {
    explicit Library(const char* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle)
            throw std::runtime_error(::dlerror());
        connect = reinterpret_cast<decltype(connect)>(::dlsym(handle, "Bridge_OnConnection"));
        disconnect = reinterpret_cast<decltype(disconnect)>(::dlsym(handle, "Bridge_OnDisconnection"));
        action = reinterpret_cast<decltype(action)>(::dlsym(handle, "Bridge_Control_OnAction"));
        open = reinterpret_cast<decltype(open)>(::dlsym(handle, "Bridge_OnPresentationOpenNative"));
        close = reinterpret_cast<decltype(close)>(::dlsym(handle, "Bridge_OnPresentationCloseNative"));
    }
    // Left loaded: the real library's statics may hold threads until the process ends.
    void* handle;
    void (*connect)(IUnknown*, int32_t) = nullptr;
    void (*disconnect)() = nullptr;
    void (*action)(IUnknown*, const char*, const char*) = nullptr;
    HRESULT (*open)(IUnknown*, uint64_t*) = nullptr;
    HRESULT (*close)(IUnknown*, bool) = nullptr;
};

// Everything both libraries share: the stand-ins, PowerPoint and its deck, the pipe.
struct Fixture {
    Fixture() : server(service::ServiceStandIn::Options{}) {
        home = fs::temp_directory_path() / ("tavit-bench-connection-" + std::to_string(::getpid()));
        fs::create_directories(home / "Library/Preferences");
        // The process's standard user defaults: the test environment, the one trusting the stand-in.
        std::ofstream(home / "Library/Preferences" / (std::string(program_invocation_short_name) + ".json"))
            << R"({"TavitEnvironment":"test"})";
        const fs::path authority = home / "ca.pem";
        std::ofstream(authority) << server.authority().certificatePem();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TAVIT_SERVICE_URL", server.baseUrl().c_str(), 1);
        ::setenv("TAVIT_SERVICE_CA_FILE", authority.c_str(), 1);
        ::setenv("TAVIT_OS_LOG_LEVEL", "debug", 1);
        ::setenv("TAVIT_OS_LOG_STDERR", "1", 1);
        for (const char* base : {"/eu1/api/development/"})
            server.on("POST", std::string(base) + "telemetry", service::Reply::withStatus(204));
        server.on("POST", "/log/v1", service::Reply::json(R"({"requestId":"bench"})", 202));
        application = ppt::Make<ppt::Application>();
        deck = application->presentations().Add("/Users/presenter/Documents/Bench.pptx");
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    service::ServiceStandIn server;
    fs::path home;
    ppt::Ref<ppt::Application> application;
    ppt::Ref<ppt::Presentation> deck;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

gboolean keepAwake(gpointer) {
    return G_SOURCE_CONTINUE;
}

struct Times {
    double sync_ns = 0;
    double gate_ns = 0;
    // The calling thread's processor time inside Bridge_OnConnection: sync_ns less the waits (for the
    // processor on a loaded machine, for locks, for page-ins).
    double sync_cpu_ns = 0;
};

double threadCpuNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// One connection and disconnection; only the connection is timed.
Times connectOnce(Library& library, StandardErrorPipe& errors) {
    Fixture& f = fixture();
    errors.clear();
    const double cpuStart = threadCpuNanos();
    const auto start = Clock::now();
    library.connect(f.application->unknown(), kDylibDefault);
    const auto returned = Clock::now();
    const double cpu = threadCpuNanos() - cpuStart;
    uint64_t id = 0;
    if (library.open)
        library.open(f.deck->unknown(), &id);
    library.action(f.deck->unknown(), "TavitBenchButton", nullptr);
    // Wakes the loop now and then: a log line may also come from another thread.
    const guint awake = g_timeout_add(1, keepAwake, nullptr);
    const auto deadline = start + std::chrono::seconds(60);
    while (!errors.saw(kGateLine)) {
        if (Clock::now() > deadline)
            throw std::runtime_error("the gate did not open within a minute");
        g_main_context_iteration(nullptr, TRUE);
    }
    const auto gate = Clock::now();
    g_source_remove(awake);
    if (library.close)
        library.close(f.deck->unknown(), false);
    library.disconnect();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return {std::chrono::duration<double, std::nano>(returned - start).count(),
            std::chrono::duration<double, std::nano>(gate - start).count(), cpu};
}

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void BM_Connection_vs_DoNothingLibrary(benchmark::State& state) {
    fixture();
    StandardErrorPipe errors;
    Library addin(TAVIT_ADDIN_PATH);
    Library noop(TAVIT_NOOP_ADDIN_PATH);
    // The first connection of the process sets up what it keeps (logging, the sign-in actor, the trust
    // store): reported on its own, not in the averages.
    const Times first = connectOnce(addin, errors);
    const Times firstBaseline = connectOnce(noop, errors);
    state.counters["first_sync_ns"] = first.sync_ns;
    state.counters["first_sync_cpu_ns"] = first.sync_cpu_ns;
    state.counters["first_gate_ns"] = first.gate_ns;
    state.counters["first_gate_baseline_ns"] = firstBaseline.gate_ns;
    Times subject;
    Times baseline;
    for (auto _ : state) {
        const Times s = connectOnce(addin, errors);
        const Times b = connectOnce(noop, errors);
        subject.sync_ns += s.sync_ns;
        subject.gate_ns += s.gate_ns;
        baseline.sync_ns += b.sync_ns;
        baseline.gate_ns += b.gate_ns;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_ns"] = subject.sync_ns / n;
    state.counters["sync_baseline_ns"] = baseline.sync_ns / n;
    state.counters["sync_ratio"] = subject.sync_ns / baseline.sync_ns;
    state.counters["gate_ns"] = subject.gate_ns / n;
    state.counters["gate_baseline_ns"] = baseline.gate_ns / n;
    state.counters["gate_ratio"] = subject.gate_ns / baseline.gate_ns;
}
BENCHMARK(BM_Connection_vs_DoNothingLibrary)
    ->Iterations(tavit::bench::iterations(20))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
