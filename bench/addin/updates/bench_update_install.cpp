// Installing a staged 60 MB library (with its 256 KB web-process extension) against the same work done in
// one process by plain system calls and the same crypto library, measured in the same run (these machines
// are noisy, so only the ratios mean much). The subject does what consent and shutdown do: the
// authorization (digests of the staged files), then the installation (validation, the copies into the
// transaction folder, hashed as they are written and checked against the authorized digests, the flushes,
// the state file, the renames, the removals). The signature check is left out: it is its own module's cost.
// The baseline takes the same digests in 1 MB reads, then copies each staged file in 1 MB blocks, hashing
// each block as it writes it, checks the digest, and makes the installation's flushes and renames in the
// same order: each copy and the folder, the state file, per file a second name of the installed one, the
// rename over it and the flushes of both folders, the old library moved to the last-known-good place, the
// folder renamed to its finished name and flushed, the folders removed; and, as the state records them, the
// digests of the installed files the copies replace. Subject and baseline each install from a staging of
// their own, on the disk before the measured time. Reports subject_ns and baseline_ns per installation,
// the median of their ratios (goal <= 1.2x), and install_ratio: the same without the consent's digests.
// Run twice: as installed (flushed:1), and with the flushes left out of both (flushed:0), where the disk's
// writing out of 60 MB no longer hides what the processor does (the hashing, the copying).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tavit/addin/updates/AddinUpdateInstaller.h"
#include "tavit/bench/Goal.h"
#include "tavit/bench/Quick.h"
#include "tavit/log/CaptureLogHandler.h"

namespace fs = std::filesystem;
namespace updates = tavit::addin::updates;

namespace {

constexpr std::size_t kLibraryBytes = std::size_t{60} << 20;
// The web-process extension that travels with the library.
constexpr std::size_t kExtensionBytes = std::size_t{256} << 10;
constexpr const char* kExtension = "WebExtensions/libTavitWebExtension.so";
constexpr std::size_t kBlock = std::size_t{1} << 20;
using Clock = std::chrono::steady_clock;
using Digest = std::array<unsigned char, 32>;

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

int openOrFail(const fs::path& path, int flags, mode_t mode = 0) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        fail("open", path);
    return fd;
}

void flush(const fs::path& path) {
    const int fd = openOrFail(path, O_RDONLY);
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!flushed)
        fail("fsync", path);
}

void writeAll(int fd, const unsigned char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
            fail("write", path);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// SHA-256 of `from` in 1 MB reads; with `to`, each block is written there too as it is hashed.
Digest digestOf(const fs::path& from, const fs::path* to = nullptr) {
    const int in = openOrFail(from, O_RDONLY);
    const int out = to != nullptr ? openOrFail(*to, O_WRONLY | O_CREAT | O_EXCL, 0644) : -1;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    static std::vector<unsigned char> buffer(kBlock);
    for (ssize_t count; (count = ::read(in, buffer.data(), buffer.size())) != 0;) {
        if (count < 0)
            fail("read", from);
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
        if (out >= 0)
            writeAll(out, buffer.data(), static_cast<std::size_t>(count), *to);
    }
    Digest digest{};
    EVP_DigestFinal_ex(context, digest.data(), nullptr);
    EVP_MD_CTX_free(context);
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        fail("close", *to);
    return digest;
}

void renameOrFail(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("rename", from);
}

// The library and its extension installed beside each other, and a last-known-good place: the product's
// tree under `root`.
struct Tree {
    explicit Tree(const fs::path& root)
        : paths(updates::AddinUpdatePaths::from(
              updates::AddinUpdaterLocations(root / "Application Support", root / "AddIn"))) {}

    updates::AddinUpdatePaths paths;

    fs::path installedExtension() const { return paths.installedRuntimeFile(kExtension); }
    fs::path stagedLibrary() const { return paths.stagedDirectory / "libTavitAddin.dylib"; }
    fs::path stagedExtension() const { return paths.stagedDirectory / kExtension; }
};

class Installation {
  public:
    Installation()
        : root_(fs::temp_directory_path() / ("tavit-bench-install-" + std::to_string(::getpid()))),
          subject_(root_ / "subject"),
          baseline_(root_ / "baseline"),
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
        std::ofstream(extension_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(kExtensionBytes));
        for (const Tree* tree : {&subject_, &baseline_}) {
            fs::create_directories(tree->installedExtension().parent_path());
            fs::create_directories(tree->paths.lastKnownGoodLibrary.parent_path());
            fs::copy_file(master_, tree->paths.installedLibrary);
            fs::copy_file(extension_, tree->installedExtension());
        }
        ::sync();
    }
    ~Installation() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // A staged update of build `build` in `tree`, on the disk, outside the measured time.
    void stage(const Tree& tree, std::int64_t build) {
        const fs::path& staged = tree.paths.stagedDirectory;
        fs::create_directories(tree.stagedExtension().parent_path());
        std::ofstream(staged / "manifest.json")
            << R"({"addin":"libTavitAddin.dylib","version":"1.0.)" << build << R"(","build":")" << build
            << R"(","addin_code_identity":"identity"})";
        fs::copy_file(master_, tree.stagedLibrary());
        fs::copy_file(extension_, tree.stagedExtension());
        for (const fs::path& path : {tree.stagedLibrary(), tree.stagedExtension(), staged / "manifest.json",
                                     tree.stagedExtension().parent_path(), staged, staged.parent_path()})
            flush(path);
    }

    const Tree& subject() const { return subject_; }
    const Tree& baseline() const { return baseline_; }

  private:
    fs::path root_;
    Tree subject_;
    Tree baseline_;
    fs::path master_;
    fs::path extension_;
};

// The consent's digests of the staged library and extension.
std::array<Digest, 2> baselineConsent(const Tree& tree) {
    return {digestOf(tree.stagedLibrary()), digestOf(tree.stagedExtension())};
}

// The installation's work on `tree` by plain system calls, in the product's order; its flushes only when
// `flushed`.
void baselineInstall(const Tree& tree, const std::array<Digest, 2>& agreed, bool flushed) {
    const auto flush = [flushed](const fs::path& path) {
        if (flushed)
            ::flush(path);
    };
    const fs::path folder = tree.paths.installedLibrary.parent_path() / ".transaction";
    if (::mkdir(folder.c_str(), 0755) != 0)
        fail("mkdir", folder);
    const std::array<fs::path, 2> installed{tree.paths.installedLibrary, tree.installedExtension()};
    const std::array<fs::path, 2> staged{tree.stagedLibrary(), tree.stagedExtension()};
    const std::array<fs::path, 2> fresh{folder / "new-lib", folder / "new-ext"};
    const std::array<fs::path, 2> old{folder / "old-lib", folder / "old-ext"};
    for (std::size_t i = 0; i < 2; ++i) {
        if (digestOf(staged[i], &fresh[i]) != agreed[i])
            throw std::runtime_error("the copy is not what was agreed to");
    }
    // The state records the digest of each copy and of each installed file it replaces.
    std::string text = "install\nupdatesPpam=false\n";
    for (std::size_t i = 0; i < 2; ++i) {
        const Digest before = digestOf(installed[i]);
        text.append("new ").append(reinterpret_cast<const char*>(agreed[i].data()), agreed[i].size());
        text.append("\nold ");
        text.append(reinterpret_cast<const char*>(before.data()), before.size()).append("\n");
    }
    for (const fs::path& copy : fresh)
        flush(copy);
    flush(folder);
    const fs::path state = folder / "state";
    const fs::path temporary = folder / "state.tmp";
    const int fd = openOrFail(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    writeAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size(), temporary);
    if ((flushed && ::fsync(fd) != 0) || ::close(fd) != 0)
        fail("fsync", temporary);
    renameOrFail(temporary, state);
    flush(folder);
    for (std::size_t i = 0; i < 2; ++i) {
        if (::link(installed[i].c_str(), old[i].c_str()) != 0)
            fail("link", installed[i]);
        flush(folder);
        renameOrFail(fresh[i], installed[i]);
        flush(installed[i].parent_path());
        flush(folder);
    }
    renameOrFail(old[0], tree.paths.lastKnownGoodLibrary);
    flush(tree.paths.lastKnownGoodLibrary.parent_path());
    // Closed under its finished name, then removed.
    const fs::path finished = tree.paths.installedLibrary.parent_path() / ".finished";
    renameOrFail(folder, finished);
    flush(finished.parent_path());
    fs::remove_all(finished);
    fs::remove_all(tree.paths.stagedDirectory);
}

// The product's file operations without their flushes: the disk's writing out of the copies is most of an
// installation's time and the same for both, and hides what the processor does.
class UnflushedFileManager : public tavit::platform::files::FileManager {
  public:
    tavit::platform::files::FileResult<void> synchronize(const fs::path&) override { return {}; }
    tavit::platform::files::FileResult<void> write_atomically(const fs::path& path,
                                                              std::string_view bytes) override {
        const fs::path temporary = path.string() + ".tmp";
        std::ofstream(temporary, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        renameOrFail(temporary, path);
        return {};
    }
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Subject and baseline alternate inside every iteration, each going first every other time, so that a
// change of machine load, or the disk's writing back of the other's files, hits both alike.
// With the argument 0, both leave out their flushes.
void BM_Install60MBLibrary_vs_SameWorkInOneProcess(benchmark::State& state) {
    const bool flushed = state.range(0) != 0;
    UnflushedFileManager unflushed;
    tavit::platform::files::FileManager& files =
        flushed ? tavit::platform::files::FileManager::default_manager() : unflushed;
    Installation installation;
    std::int64_t build = 100;
    // Quiet: the installer's lines would only cost the standard-error handler's writes.
    const tavit::platform::log::Logger log(
        "AddinUpdateInstaller",
        std::make_shared<tavit::platform::log::CaptureLogHandler>(tavit::platform::log::Level::critical));
    double subject_ns = 0;
    double baseline_ns = 0;
    std::vector<double> ratios;
    std::vector<double> installRatios;
    for (auto _ : state) {
        installation.stage(installation.subject(), build);
        installation.stage(installation.baseline(), build);
        double subjectConsentNs = 0;
        double subjectInstallNs = 0;
        double baselineConsentNs = 0;
        double baselineInstallNs = 0;
        const auto runBaseline = [&] {
            auto start = Clock::now();
            const auto agreed = baselineConsent(installation.baseline());
            baselineConsentNs = since(start);
            start = Clock::now();
            baselineInstall(installation.baseline(), agreed, flushed);
            baselineInstallNs = since(start);
        };
        const auto runSubject = [&] {
            const updates::AddinUpdateInstaller installer(
                log, build - 1, "identity", installation.subject().paths,
                [](const fs::path&) { return updates::UpdaterResult<void>(); });
            auto start = Clock::now();
            const auto authorization = installer.installAuthorizationForStagedPayload(files).value();
            subjectConsentNs = since(start);
            start = Clock::now();
            const auto outcome = installer.applyStagedUpdateIfAvailable(authorization, files);
            subjectInstallNs = since(start);
            if (!outcome || !outcome->installedManifest)
                throw std::runtime_error("nothing was installed");
        };
        if (build % 2 == 0) {
            runBaseline();
            runSubject();
        } else {
            runSubject();
            runBaseline();
        }
        subject_ns += subjectConsentNs + subjectInstallNs;
        baseline_ns += baselineConsentNs + baselineInstallNs;
        ratios.push_back((subjectConsentNs + subjectInstallNs) / (baselineConsentNs + baselineInstallNs));
        installRatios.push_back(subjectInstallNs / baselineInstallNs);
        ++build;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["subject_ns"] = subject_ns / n;
    state.counters["baseline_ns"] = baseline_ns / n;
    const double ratio = median(ratios);
    state.counters["ratio"] = ratio;
    state.counters["install_ratio"] = median(installRatios);
    state.counters["library_bytes"] = static_cast<double>(kLibraryBytes);
    tavit::bench::set_goal(state, "ratio", tavit::bench::at_most(1.2));
}

}  // namespace

BENCHMARK(BM_Install60MBLibrary_vs_SameWorkInOneProcess)
    ->ArgName("flushed")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(tavit::bench::iterations(7, 1));

TAVIT_BENCHMARK_MAIN();
