// Installing a staged 60 MB library (with its 256 KB web-process extension) against `openssl dgst -sha256`
// and `cp` of the same files, measured in the same run (these machines are noisy, so only the ratios mean
// much). The subject does what consent and shutdown do: the authorization (digests of the staged files),
// then the installation (validation, the copies into the transaction folder and their checks against the
// authorized digests, the renames, the removals). The signature check is left out: it is its own module's
// cost. The baseline is one `openssl dgst -sha256` (the same hash code as the product's) over both staged
// files, one `cp` process for each and one `sync` of the copies and their folder (the installation flushes
// its copies and each rename to the disk), start-up included. Reports subject_ns and baseline_ns per
// installation and the median of their ratios (goal <= 1.2x).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/addin/updates/AddinUpdateInstaller.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/log/CaptureLogHandler.h"

extern char** environ;

namespace fs = std::filesystem;
namespace updates = tavit::addin::updates;

namespace {

constexpr std::size_t kLibraryBytes = std::size_t{60} << 20;
// The web-process extension that travels with the library.
constexpr std::size_t kExtensionBytes = std::size_t{256} << 10;
constexpr const char* kExtension = "WebExtensions/libTavitWebExtension.so";
using Clock = std::chrono::steady_clock;

void run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The digest line is of no use here; writing it to the terminal would only add noise to the baseline.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        throw std::runtime_error(arguments[0] + " could not be started");
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

class Installation {
  public:
    Installation()
        : root_(fs::temp_directory_path() / ("tavit-bench-install-" + std::to_string(::getpid()))),
          paths_(updates::AddinUpdatePaths::from(
              updates::AddinUpdaterLocations(root_ / "Application Support", root_ / "AddIn"))),
          master_(root_ / "master.dylib"),
          extension_(root_ / "master.so") {
        fs::create_directories(root_);
        std::vector<char> bytes(kLibraryBytes);
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(&bytes[i], &value, 8);
        }
        std::ofstream(master_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        fs::create_directories(paths_.installedLibrary.parent_path());
        fs::copy_file(master_, paths_.installedLibrary);
        std::ofstream(extension_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(kExtensionBytes));
        fs::create_directories(paths_.installedRuntimeFile(kExtension).parent_path());
        fs::copy_file(extension_, paths_.installedRuntimeFile(kExtension));
    }
    ~Installation() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // A staged update of build `build`, outside the measured time.
    void stage(std::int64_t build) {
        fs::create_directories(paths_.stagedDirectory);
        std::ofstream(paths_.stagedDirectory / "manifest.json")
            << R"({"addin":"libTavitAddin.dylib","version":"1.0.)" << build << R"(","build":")" << build
            << R"(","addin_code_identity":"identity"})";
        fs::copy_file(master_, paths_.stagedDirectory / "libTavitAddin.dylib");
        fs::create_directories((paths_.stagedDirectory / kExtension).parent_path());
        fs::copy_file(extension_, paths_.stagedDirectory / kExtension);
    }

    const updates::AddinUpdatePaths& paths() const { return paths_; }

  private:
    fs::path root_;
    updates::AddinUpdatePaths paths_;
    fs::path master_;
    fs::path extension_;
};

// Subject and baseline alternate inside every iteration, so a change of machine load hits both alike.
void BM_Install60MBLibrary_vs_OpensslDgstAndCp(benchmark::State& state) {
    Installation installation;
    const fs::path staged = installation.paths().stagedDirectory / "libTavitAddin.dylib";
    const fs::path copy = installation.paths().stagedDirectory.parent_path() / "cp-copy.dylib";
    const fs::path stagedExtension = installation.paths().stagedDirectory / kExtension;
    const fs::path extensionCopy = installation.paths().stagedDirectory.parent_path() / "cp-copy.so";
    std::int64_t build = 100;
    // Quiet: the installer's lines would only cost the standard-error handler's writes.
    const tavit::platform::log::Logger log(
        "AddinUpdateInstaller",
        std::make_shared<tavit::platform::log::CaptureLogHandler>(tavit::platform::log::Level::critical));
    double subject_ns = 0;
    double baseline_ns = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        installation.stage(build);
        auto start = Clock::now();
        run({"openssl", "dgst", "-sha256", staged.string(), stagedExtension.string()});
        run({"cp", staged.string(), copy.string()});
        run({"cp", stagedExtension.string(), extensionCopy.string()});
        // The installation's copies and renames reach the disk before it goes on: so do the baseline's.
        run({"sync", copy.string(), extensionCopy.string(), copy.parent_path().string()});
        const double baseline = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        baseline_ns += baseline;
        fs::remove(copy);
        fs::remove(extensionCopy);

        const updates::AddinUpdateInstaller installer(
            log, build - 1, "identity", installation.paths(),
            [](const fs::path&) { return updates::UpdaterResult<void>(); });
        start = Clock::now();
        const auto authorization = installer.installAuthorizationForStagedPayload().value();
        const auto outcome = installer.applyStagedUpdateIfAvailable(authorization);
        const double subject = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        subject_ns += subject;
        ratios.push_back(subject / baseline);
        if (!outcome || !outcome->installedManifest)
            throw std::runtime_error("nothing was installed");
        ++build;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    state.counters["ratio"] = ratio;
    state.counters["library_bytes"] = static_cast<double>(kLibraryBytes);
    tavit::bench::set_goal(state, "ratio", tavit::bench::at_most(1.2));
}

}  // namespace

BENCHMARK(BM_Install60MBLibrary_vs_OpensslDgstAndCp)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(7, 1));

TAVIT_BENCHMARK_MAIN();
