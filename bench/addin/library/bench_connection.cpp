// Connecting the add-in library, against a library that does nothing, measured in the same run (these
// machines are noisy, so only the ratios mean much). Both are loaded into this process as PowerPoint loads
// them, with an in-memory PowerPoint; the service stand-in runs in this process (a first connection's
// process uses its parent's) and the real library is pointed at it (test environment, a HOME of the run's
// own with the add-in registered in Office's registration database, no stored sign-in).
//
// Two figures per library and their ratios:
// - sync_ns: the time inside Bridge_OnConnection, the part PowerPoint waits for;
// - gate_ns: from that call until the connection sequence has opened the gate that a ribbon action queued
//   right after the call waits for. The host turns its main loop meanwhile, as PowerPoint does.
// The real library's gate is seen by the line its connection sequence logs as it opens it ("Loading the
// addin took … ms."), mirrored to standard error (read from a pipe here); the baseline library writes the
// same line once its gate opened on the next turn of the main loop. The benchmark shows no document window,
// so the action itself finds none to put the sidebar in and logs "Unable to find active document window".
//
// The first connection of a process (what a user waits for at every start of PowerPoint) sets up what the
// process keeps; it is measured in processes of its own (this program started again, fork and exec, one
// first connection each), repeats in this one. Goal: the first connection spends at most 10 ms inside
// Bridge_OnConnection.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/standins/powerpoint/PowerPoint.h"
#include "tavit/standins/service/AssetHost.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/OfficeDatabase.h"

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

// Everything both libraries share: the service stand-in, a HOME of the run's own, PowerPoint and its deck.
// A first connection's process (see firstConnectionInThisProcess) runs no stand-in of its own: it is
// pointed at its parent's, so that nothing in it has set up TLS before the library does, as in PowerPoint.
struct Fixture {
    explicit Fixture(bool ownService) {
        home = fs::temp_directory_path() / ("tavit-bench-connection-" + std::to_string(::getpid()));
        fs::create_directories(home / "Library/Preferences");
        // The process's standard user defaults: the test environment, the one trusting the stand-in.
        std::ofstream(home / "Library/Preferences" / (std::string(program_invocation_short_name) + ".json"))
            << R"({"TavitEnvironment":"test"})";
        if (ownService) {
            server.emplace(service::ServiceStandIn::Options{});
            const fs::path authority = home / "ca.pem";
            std::ofstream(authority) << server->authority().certificatePem();
            ::setenv("TAVIT_SERVICE_URL", server->baseUrl().c_str(), 1);
            ::setenv("TAVIT_SERVICE_CA_FILE", authority.c_str(), 1);
            for (const char* base : {"/eu1/api/development/"})
                server->on("POST", std::string(base) + "telemetry", service::Reply::withStatus(204));
            server->on("POST", "/log/v1", service::Reply::json(R"({"requestId":"bench"})", 202));
            // The pictures the library caches as it connects: without them it logs an error for each.
            pictures.emplace(*server);
            pictures->serveAddinPictures();
        }
        ::setenv("HOME", home.c_str(), 1);
        registerAddin(home);
        ::setenv("TAVIT_OS_LOG_LEVEL", "debug", 1);
        ::setenv("TAVIT_OS_LOG_STDERR", "1", 1);
        application = ppt::Make<ppt::Application>();
        deck = application->presentations().Add("/Users/presenter/Documents/Bench.pptx");
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // Office's registration database as its first start leaves it, with the add-in registered in it as the
    // app's install registers it: the library reads the computer's id from it.
    static void registerAddin(const fs::path& home) {
        using tavit::common::officeregistry::OfficeContainer;
        using tavit::common::officeregistry::OfficeRegistry;
        const OfficeContainer container(home, home / "Applications");
        tavit::testing::createOfficeRegistrationDatabase(container.registrationDatabaseURL());
        OfficeRegistry({.databasePath = container.registrationDatabaseURL(),
                        .installedPpamPath = container.installedPpamURL()},
                       tavit::platform::log::Logger("OfficeRegistry"))
            .registerAddin("5C2A8B40-1D7E-4F0B-9A63-2E4D81C7F3A9");
    }

    std::optional<service::ServiceStandIn> server;
    std::optional<service::AssetHost> pictures;
    fs::path home;
    ppt::Ref<ppt::Application> application;
    ppt::Ref<ppt::Presentation> deck;
};

// Set in a first connection's process, before anything else.
bool g_firstConnectionProcess = false;

Fixture& fixture() {
    static Fixture instance(!g_firstConnectionProcess);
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

constexpr const char* kFirstConnectionMode = "--first-connection";
constexpr int kFiguresDescriptor = 3;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// This program as a child: the first connection of the real library and of the baseline in a fresh
// process, printed as "sync_ns gate_ns sync_cpu_ns baseline_sync_ns baseline_gate_ns".
int firstConnectionInThisProcess() {
    Times first;
    Times baseline;
    // The environment the libraries read as they load.
    fixture();
    {
        StandardErrorPipe errors;
        Library addin(TAVIT_ADDIN_PATH);
        Library noop(TAVIT_NOOP_ADDIN_PATH);
        first = connectOnce(addin, errors);
        baseline = connectOnce(noop, errors);
    }
    // On descriptor 3: the library's console lines go to standard output.
    ::dprintf(kFiguresDescriptor, "%.0f %.0f %.0f %.0f %.0f\n", first.sync_ns, first.gate_ns,
              first.sync_cpu_ns, baseline.sync_ns, baseline.gate_ns);
    std::error_code ignored;
    fs::remove_all(fixture().home, ignored);
    // The real library's statics may hold threads: the process ends without running destructors.
    std::_Exit(0);
}

// One first connection in a new process (fork and exec of this program).
std::vector<double> firstConnectionInANewProcess() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The figures on descriptor 3, the library's console lines nowhere.
        ::dup2(ends[1], kFiguresDescriptor);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::execl("/proc/self/exe", program_invocation_name, kFirstConnectionMode, nullptr);
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the first connection failed in a new process");
    std::istringstream in(text);
    std::vector<double> values(5);
    for (double& value : values)
        in >> value;
    if (!in)
        throw std::runtime_error("the first connection reported nothing");
    return values;
}

struct Summary {
    double first_sync_ms = 0;
    double first_gate_ms = 0;
    double sync_ms = 0;
    double gate_ms = 0;
    double gate_baseline_ms = 0;
    bool done = false;
};
Summary g_summary;

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void BM_Connection_vs_DoNothingLibrary(benchmark::State& state) {
    // The service stand-in (and the environment pointing at it) before the first connections' processes,
    // which inherit it.
    fixture();
    // First connections, each in a process of its own: medians.
    std::vector<double> firstSync, firstGate, firstCpu, firstGateBaseline;
    for (long i = 0; i < tavit::bench::iterations(7, 1); ++i) {
        const std::vector<double> run = firstConnectionInANewProcess();
        firstSync.push_back(run[0]);
        firstGate.push_back(run[1]);
        firstCpu.push_back(run[2]);
        firstGateBaseline.push_back(run[4]);
    }
    state.counters["first_sync_ns"] = median(firstSync);
    state.counters["first_sync_cpu_ns"] = median(firstCpu);
    state.counters["first_gate_ns"] = median(firstGate);
    state.counters["first_gate_baseline_ns"] = median(firstGateBaseline);

    fixture();
    StandardErrorPipe errors;
    Library addin(TAVIT_ADDIN_PATH);
    Library noop(TAVIT_NOOP_ADDIN_PATH);
    // This process's first connection sets up what it keeps: outside the repeats.
    connectOnce(addin, errors);
    connectOnce(noop, errors);
    std::vector<double> sync, gate, gateBaseline;
    for (auto _ : state) {
        const Times s = connectOnce(addin, errors);
        const Times b = connectOnce(noop, errors);
        sync.push_back(s.sync_ns);
        gate.push_back(s.gate_ns);
        gateBaseline.push_back(b.gate_ns);
    }
    state.counters["sync_ns"] = median(sync);
    state.counters["gate_ns"] = median(gate);
    state.counters["gate_baseline_ns"] = median(gateBaseline);
    g_summary = {median(firstSync) / 1e6, median(firstGate) / 1e6,    median(sync) / 1e6,
                 median(gate) / 1e6,      median(gateBaseline) / 1e6, true};
}
BENCHMARK(BM_Connection_vs_DoNothingLibrary)
    ->Iterations(tavit::bench::iterations(20))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kFirstConnectionMode) == 0) {
        g_firstConnectionProcess = true;
        return firstConnectionInThisProcess();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The queued action's error: the benchmark shows no document window.
    std::printf("[expected error] Unable to find active document window\n");
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_summary.done) {
        // Goals and figures side by side (medians); the do-nothing library's gate opens on the loop's next
        // turn, so its figure is the host's own share.
        std::printf("\nConnection of the add-in library:\n");
        std::printf(
            "  first connection of a process: %.1f ms inside Bridge_OnConnection, gate open after %.1f ms\n",
            g_summary.first_sync_ms, g_summary.first_gate_ms);
        std::printf(
            "  later connections: %.1f ms inside Bridge_OnConnection, gate open after %.1f ms (the "
            "do-nothing library's: %.1f ms)\n",
            g_summary.sync_ms, g_summary.gate_ms, g_summary.gate_baseline_ms);
        tavit::bench::print_goal("first connection of a process, inside Bridge_OnConnection",
                                 g_summary.first_sync_ms, tavit::bench::at_most(10, " ms"));
    }
    return 0;
}
