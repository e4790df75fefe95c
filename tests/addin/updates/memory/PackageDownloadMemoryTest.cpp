// A hostile update server cannot make PowerPoint's process hold the add-in package in memory: a feed that
// declares the largest package the stager takes, served as a small gzip body that decodes to twice as
// much, costs the process a few megabytes, and the package is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "ZeroRuns.h"
#include "tavit/addin/updates/AddinUpdateStager.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/config/Deployment.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/TestCertificateAuthority.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::updates {
namespace {

namespace fs = std::filesystem;
namespace async = platform::async;
namespace http = platform::http;
using standins::service::Reply;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

// The process's peak resident memory so far, in bytes (VmHWM).
std::uint64_t peakResidentBytes() {
    // The kernel's high-water mark never falls while the process runs, so two readings around a
    // piece of work give what that work added to the peak, even if the memory was freed again
    // before the second reading.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The figure is in kB: from "VmHWM:   20480 kB", substr(6) drops the label, stoull skips
        // the blanks and stops at the unit, and 20480 * 1024 gives 20971520 bytes.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    ADD_FAILURE() << "no VmHWM in /proc/self/status";
    return 0;
}

// The stager and the candidate are taken by value, so they live in the coroutine's frame across
// the suspension. `error` and `done` are plain pointers, so what they point to must outlive the
// coroutine. `done` is set last on success and on failure alike, which is what ends the caller's
// wait.
async::Task<void> stageInto(AddinUpdateStager stager, AddinAppcastUpdateCandidate candidate,
                            std::exception_ptr* error, bool* done) {
    try {
        const UpdaterResult<AddinLibraryUpdateManifest> staged = co_await stager.stage(std::move(candidate));
        // A failure handed back as a result has to surface here as an exception, since the catch
        // below is the one place that fills `*error`.
        staged.value();
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

TEST(PackageDownloadMemory, AGzipBodyPastTheCeilingIsRefusedWithoutHoldingThePackage) {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer and not a temporary
    // or a literal.
    std::string pattern = (fs::temp_directory_path() / "tavit-package-memory-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const TestCertificateAuthority authority;
    ServiceStandIn standIn{ServiceStandIn::Options{&authority}};
    // Twice the ceiling once decoded; half a megabyte as sent.
    Reply bomb = Reply::withStatus(200, testing::deflatedZeros(2 * kAddinPackageCeiling, true));
    bomb.contentType = "application/zip";
    bomb.headers.emplace_back("Content-Encoding", "gzip");
    standIn.on("GET", "/bomb.zip", std::move(bomb));
    // The add-in's declared length is exactly the ceiling and version 12 is newer than the 11
    // passed below, so the candidate is accepted. The refusal can then come only from the
    // transfer, not from reading the feed.
    const std::string feed =
        "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(config::kAppcastNamespaceURI) +
        "\" xmlns:tavit=\"" + std::string(kAddinAppcastNamespaceURI) +
        "\"><channel><item><title>Update</title><sparkle:version>12</sparkle:version>"
        "<sparkle:shortVersionString>1.15.0</sparkle:shortVersionString><enclosure url=\"" +
        standIn.url("/bomb.zip") + "\" length=\"1\"/><tavit:powerpoint-addin url=\"" +
        standIn.url("/bomb.zip") + "\" length=\"" + std::to_string(kAddinPackageCeiling) +
        "\" type=\"application/zip\"/></item></channel></rss>";
    const auto read =
        AddinAppcastUpdateCandidate::candidates(feed, *platform::url::Url::parse(standIn.url("/a.xml")), 11);
    ASSERT_EQ(read.candidates.size(), 1U);

    http::IoThread io;
    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(authority.certificatePem());
    const http::Session session(io, configuration);
    async::ThreadPool background("memory test", 2);
    AddinUpdateStager::Environment environment{.background = background};
    environment.temporaryDirectory = root / "tmp";
    const fs::path staged = root / "StagedUpdate";
    const AddinUpdateStager stager(
        platform::log::Logger("AddinUpdateStager"), *platform::url::Url::parse(standIn.url("/generator")), 11,
        "identity", {}, staged, session, [](const fs::path&) { return UpdaterResult<void>(); }, environment);

    // Read after the set-up, so that what it cost to build the compressed body and the feed is
    // already in the baseline and is not counted as growth.
    const std::uint64_t before = peakResidentBytes();
    std::exception_ptr error;
    bool done = false;
    async::ManualMainLoop loop;
    async::AsyncScope scope("memory test");
    scope.spawn(loop, stageInto(stager, read.candidates[0], &error, &done));
    tavit::testing::waitUntil(loop, [&] { return done; });
    const std::uint64_t growth = peakResidentBytes() - before;
    loop.close();
    scope.close();

    // Fatal on purpose: rethrowing a null exception_ptr is undefined behaviour.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const AddinUpdaterError& refused) {
        EXPECT_EQ(refused, AddinUpdaterError::download(FailureReason::lengthMismatch));
    }
    // One request means that the package was fetched once, with no retry after the refusal and no
    // call to the generator address.
    EXPECT_EQ(standIn.requests().size(), 1U);
    EXPECT_FALSE(fs::exists(staged));
    // is_empty throws for a missing path, and the test never creates "tmp". The line therefore
    // also needs the stager to have made the directory, and then to have removed its partial
    // download.
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
    // The package held in memory would be 256 MiB; streamed to a file, the transfer's buffers stay small.
    EXPECT_LT(growth, 48ULL * 1024 * 1024) << "peak resident memory grew by " << growth << " bytes";
    fs::remove_all(root);
}

}  // namespace
}  // namespace tavit::addin::updates
