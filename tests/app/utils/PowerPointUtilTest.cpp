// Closing PowerPoint on real processes (a copy of the system's sleep program stands for it, started with
// SIGTERM blocked when it must outlive the request to quit) and opening the onboarding presentation.
#include "tavit/app/utils/PowerPointUtil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::app::utils {
namespace {

namespace fs = std::filesystem;
using platform::workspace::ChildProcess;
using platform::workspace::SpawnOptions;

// The coroutine keeps only pointers, so the util and both flags must outlive it. The done flag is
// set last: a waiter that sees it can read the result.
platform::async::Task<void> runClose(const PowerPointUtil* util, bool forcibly, std::int64_t timeoutMs,
                                     bool* result, bool* done) {
    *result = co_await util->closeAll(forcibly, timeoutMs);
    *done = true;
}

// The failure is written only when opening fails, so an empty optional after done means success.
// The client is taken by value, which keeps a copy in the coroutine's frame across its
// suspensions.
platform::async::Task<void> runOpen(const PowerPointUtil* util, services::TavitGlobalApiClient client,
                                    std::optional<OpenPresentationError>* failure, bool* done) {
    const auto opened = co_await util->openOnboardingPresentation(std::move(client));
    if (!opened)
        *failure = opened.error();
    *done = true;
}

// Looks through /proc for a process that has ended, was never waited for, and has this test
// process as its parent.
bool hasZombieChild() {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are no process have no stat file below them, and a process can
        // vanish between the listing and the read; both are skipped here.
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos)
            continue;
        // The program name stands in parentheses and may itself hold spaces, as the one used here
        // does, so fields are counted from the last closing parenthesis. From "812 (Microsoft
        // Power) Z 790 ..." the rest gives state Z and parent 790.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid() && state == "Z")
            return true;
    }
    return false;
}

// Gives each test a directory of its own with a program to run as PowerPoint, a hand-driven main
// loop, one background worker and a log that can be read back. Coroutines run only while a test
// pumps the loop.
class PowerPointUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-powerpoint-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        program_ = root_ / "Microsoft PowerPoint";
        // The processes run from a copy in this test's own directory, a path that no other process
        // on the machine shares.
        fs::copy_file("/bin/sleep", program_);
    }
    void TearDown() override {
        loop_.close();
        pool_.close();
        scope_.close();
        clock_.stop();
        // The files go last, after the loop, pool, scope and clock that work on them have been
        // shut down.
        fs::remove_all(root_);
    }

    // Each util made in a test logs to the same capture, so messages() returns the lines of all of
    // them together. The tmp directory is only named here; a test that downloads creates it first.
    PowerPointUtil util(const platform::workspace::Applications& applications) {
        return PowerPointUtil(applications, pool_, clock_, root_ / "tmp",
                              platform::log::Logger("PowerPointUtil", capture_));
    }

    // Runs an unforced close to its end on this thread. The locals that the coroutine writes to
    // stay alive because the function does not return before done is set.
    bool closeAll(const PowerPointUtil& util, std::int64_t timeoutMs) {
        bool result = false;
        bool done = false;
        scope_.spawn(loop_, runClose(&util, false, timeoutMs, &result, &done));
        tavit::testing::waitUntil(loop_, [&] { return done; });
        return result;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& record : capture_->records())
            texts.push_back(record.message);
        return texts;
    }

    // A blocked SIGTERM stays pending and the mask survives exec, so the process sleeps out its
    // full time and then ends by itself. The argument is in seconds and may be a fraction.
    ChildProcess start(const std::string& seconds) {
        return ChildProcess::spawn(program_, SpawnOptions::with_arguments({seconds}).blocking({SIGTERM}));
    }

    fs::path root_;
    fs::path program_;
    std::shared_ptr<platform::log::CaptureLogHandler> capture_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    platform::async::ManualMainLoop loop_;
    platform::async::ThreadPool pool_{"background", 1};
    platform::async::SteadyClock clock_;
    platform::async::AsyncScope scope_{"test"};
};

TEST_F(PowerPointUtilTest, WithNothingRunningSucceedsAtOnce) {
    const platform::workspace::Applications applications({{"com.microsoft.Powerpoint", program_}});
    const PowerPointUtil powerPoint = util(applications);
    EXPECT_TRUE(powerPoint.isPowerPointInstalled());
    EXPECT_TRUE(closeAll(powerPoint, 1500));
    // With no instance there is no terminate line, and 0ms shows that the first look comes before
    // any waiting.
    EXPECT_EQ(messages(),
              std::vector<std::string>{"All PowerPoint apps were successfully terminated after 0ms."});

    const platform::workspace::Applications none({});
    EXPECT_FALSE(util(none).isPowerPointInstalled());
}

TEST_F(PowerPointUtilTest, AnInstanceThatIgnoresTheRequestMakesTheCallTimeOut) {
    const platform::workspace::Applications applications({{"com.microsoft.Powerpoint", program_}});
    const PowerPointUtil powerPoint = util(applications);
    // Thirty seconds is far beyond the 1.5 second limit, so the process cannot end by itself in
    // time even on a slow machine.
    ChildProcess stubborn = start("30");
    EXPECT_FALSE(closeAll(powerPoint, 1500));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "The terminate message has been sent to running PowerPoint app with PID " +
                                  std::to_string(stubborn.pid()) + ".",
                              "Close all timeouted after 1500ms.",
                          }));
    EXPECT_EQ(capture_->records().back().level, platform::log::Level::warning);
}

TEST_F(PowerPointUtilTest, ATimeOutOfOneStepChecksOnceAndWaitsOnce) {
    const platform::workspace::Applications applications({{"com.microsoft.Powerpoint", program_}});
    const PowerPointUtil powerPoint = util(applications);
    ChildProcess stubborn = start("30");
    EXPECT_FALSE(closeAll(powerPoint, 20));
    // The reported time adds up whole waits of 50 ms and is not the limit passed in: with a limit
    // of 20 ms, the first wait already goes past it. The 1500 ms above is 30 such waits.
    EXPECT_EQ(messages().back(), "Close all timeouted after 50ms.");
}

TEST_F(PowerPointUtilTest, SucceedsOnceEveryInstanceHasEndedAndLeavesNoZombie) {
    const platform::workspace::Applications applications({{"com.microsoft.Powerpoint", program_}});
    const PowerPointUtil powerPoint = util(applications);
    // Each lives on for a while after the request, long enough to be seen running by the first look even on
    // a loaded machine (under a sanitizer, two tenths of a second had passed before it).
    ChildProcess first = start("1.2");
    ChildProcess second = start("0.8");
    EXPECT_TRUE(closeAll(powerPoint, 5000));
    const std::vector<std::string> lines = messages();
    ASSERT_EQ(lines.size(), 3u);
    // Instances are asked in ascending order of PID. Min and max are used since a later process
    // need not have the higher PID once the numbers wrap around.
    EXPECT_EQ(lines[0], "The terminate message has been sent to running PowerPoint app with PID " +
                            std::to_string(std::min(first.pid(), second.pid())) + ".");
    EXPECT_EQ(lines[1], "The terminate message has been sent to running PowerPoint app with PID " +
                            std::to_string(std::max(first.pid(), second.pid())) + ".");
    // How long the two take depends on the machine, so only the start of the line is fixed, plus
    // the fact that some waiting took place.
    EXPECT_TRUE(lines[2].starts_with("All PowerPoint apps were successfully terminated after ")) << lines[2];
    EXPECT_NE(lines[2], "All PowerPoint apps were successfully terminated after 0ms.");
    // closeAll has already reported success before either child is waited for here. The waits then
    // collect both, and only after them can the zombie check be meaningful.
    first.wait();
    second.wait();
    EXPECT_FALSE(hasZombieChild());
}

TEST_F(PowerPointUtilTest, OpensTheOnboardingPresentationInPowerPoint) {
    standins::service::ServiceStandIn standIn;
    standins::service::AddinUpdateRoutes(standIn).servePresentation("deck bytes");
    platform::http::IoThread io;
    platform::http::SessionConfiguration configuration;
    configuration.trust = platform::http::TlsTrust::only(standIn.authority().certificatePem());
    const services::TavitGlobalApiClient client({}, platform::http::Session(io, configuration),
                                                standIn.url("/global/api/"));
    fs::create_directories(root_ / "tmp");

    // PowerPoint: a program that notes the file it was asked to open.
    const fs::path opener = root_ / "PowerPoint";
    // The path is written to a .part file and then renamed. A rename within one directory is
    // atomic, so once "opened" exists it holds the whole path.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (root_ / "opened").string()
                          << ".part\"\nmv \"" << (root_ / "opened").string() << ".part\" \""
                          << (root_ / "opened").string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    const platform::workspace::Applications applications({{"com.microsoft.Powerpoint", opener}});
    const PowerPointUtil powerPoint = util(applications);
    std::optional<OpenPresentationError> failure;
    bool done = false;
    scope_.spawn(loop_, runOpen(&powerPoint, client, &failure, &done));
    tavit::testing::waitUntil(loop_, [&] { return done; });
    EXPECT_EQ(failure, std::nullopt);
    // The opener is a separate process that may still be running after the call returns, so its
    // note is awaited for up to 500 times 10 ms, or 5 seconds. If it never comes, the name read
    // below is empty and the check fails.
    for (int i = 0; i < 500 && !fs::exists(root_ / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(root_ / "opened");
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(fs::path(opened).filename(), "Tavit Onboarding.pptx");
    // The file lies one level down, as tmp/<some directory>/Tavit Onboarding.pptx, hence two steps
    // up.
    EXPECT_EQ(fs::path(opened).parent_path().parent_path(), root_ / "tmp");

    // Without PowerPoint the downloaded file is refused, with its URL.
    const platform::workspace::Applications none({});
    const PowerPointUtil missing = util(none);
    // Both must be reset: a success would leave the old failure in place, and a done that is still
    // true would end the wait at once.
    failure.reset();
    done = false;
    scope_.spawn(loop_, runOpen(&missing, client, &failure, &done));
    tavit::testing::waitUntil(loop_, [&] { return done; });
    ASSERT_NE(failure, std::nullopt);
    // The cause can hold errors of several types; any other than the refusal gives null, and the
    // assertion then prints its text.
    const auto* refused = std::get_if<PowerPointUtilError>(&failure->cause);
    ASSERT_NE(refused, nullptr) << failure->text();
    const PowerPointUtilError& error = *refused;
    EXPECT_EQ(error.kind(), PowerPointUtilError::Kind::unableToOpenPresentation);
    EXPECT_EQ(std::string(error.what()),
              "unableToOpenPresentation(url: " + PowerPointUtilError::fileUrl(error.url()) + ")");
    // The space in the file name is percent-encoded in the URL.
    EXPECT_NE(PowerPointUtilError::fileUrl(error.url()).find("Tavit%20Onboarding.pptx"), std::string::npos);
    EXPECT_EQ(messages().back(), "Unable to open the onboarding presentation from " +
                                     PowerPointUtilError::fileUrl(error.url()) + ".");
    EXPECT_EQ(failure->text(), error.what());
}

}  // namespace
}  // namespace tavit::app::utils
