// Child processes and running applications on real processes: a copy of the system's sleep program
// stands for an application, so that its instances are exactly the processes started here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/SteadyClock.h"
#include "tavit/testing/Wait.h"
#include "tavit/workspace/Applications.h"
#include "tavit/workspace/ChildProcess.h"

namespace tavit::platform::workspace {
namespace {

namespace fs = std::filesystem;

// The ids of this process's children that have ended and wait to be reaped.
std::vector<pid_t> zombieChildren() {
    std::vector<pid_t> zombies;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // Entries that are not processes, and processes that vanish during the scan, give no line
        // and are passed over.
        if (!std::getline(in, line))
            continue;
        // The name stands in parentheses and may itself hold spaces or parentheses, so the fields
        // start after the last one. In "12 (a) b) Z 7" the state is Z and the parent is 7.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid() && state == "Z")
            zombies.push_back(std::stoi(entry.path().filename().string()));
    }
    return zombies;
}

// Each test gets a program at a path of its own, so processes of another test or another run of
// the suite do not count as instances.
class ProcessesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavit-processes-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        program_ = root_ / "Microsoft PowerPoint";
        fs::copy_file("/bin/sleep", program_);
    }
    // The test body's locals are destroyed before this runs, so its child objects are gone by the
    // time their program is deleted.
    void TearDown() override { fs::remove_all(root_); }

    Applications applications() const { return Applications({{"com.microsoft.Powerpoint", program_}}); }

    fs::path root_;
    fs::path program_;
};

TEST_F(ProcessesTest, CapturesOutputAndErrorOfAProgramStartedWithoutAShell) {
    // The argument would run a command if a shell ever read it.
    ChildProcess child = ChildProcess::spawn(
        "/bin/sh",
        SpawnOptions::with_arguments({"-c", "printf 'out:%s;' \"$0\"; echo err >&2", "$(touch x); `id`"})
            .capturing_output());
    // Both streams arrive in one string in the order written. Reading comes before wait(), since a
    // child that fills the pipe would block until someone reads.
    EXPECT_EQ(child.read_output(), "out:$(touch x); `id`;err\n");
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THROW(ChildProcess::spawn(root_ / "missing"), std::system_error);
    EXPECT_THROW(ChildProcess::spawn("sleep"), std::system_error) << "never looked up in PATH";
}

TEST_F(ProcessesTest, NoChildIsLeftAZombie) {
    // Declared outside the block because the identifier is still needed after the child object is
    // gone.
    pid_t detached = 0;
    {
        // The block covers four ways to let go of a child: destroyed while running, waited for,
        // replaced by assignment, and detached.
        ChildProcess running = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}));
        ChildProcess ended = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"0"}));
        ChildProcess moved = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}));
        moved = ChildProcess::spawn(program_,
                                    SpawnOptions::with_arguments({"10"}));  // the first one is ended here
        ChildProcess left = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"0.05"}));
        detached = left.pid();
        left.detach();
        // try_wait() gives nothing while the child runs, so leaving the loop means that this child
        // has ended and been collected.
        while (!ended.try_wait())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The detached one is reaped by its own thread once it ends: its entry then disappears.
    const auto deadline = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
    // A zombie keeps its /proc entry, so the entry's disappearance proves that the process was
    // reaped and not merely that it ended.
    while (fs::exists("/proc/" + std::to_string(detached)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tavit::testing::requireWaitEnded(!fs::exists("/proc/" + std::to_string(detached)),
                                     "the detached child to be reaped", tavit::testing::kWaitLimit);
    EXPECT_TRUE(zombieChildren().empty());
}

TEST_F(ProcessesTest, FindsTheRunningInstancesOfAnApplicationByItsExecutable) {
    const Applications apps = applications();
    EXPECT_EQ(apps.url_for_application("com.microsoft.Powerpoint"), program_);
    EXPECT_EQ(apps.url_for_application("com.example.Other"), std::nullopt);
    // A known application without instances gives an empty list, whereas an unknown identifier has
    // no path at all.
    EXPECT_TRUE(apps.running_applications("com.microsoft.Powerpoint").empty());

    ChildProcess first = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}));
    ChildProcess second = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}));
    // This runs the same program from its original path. It must not be found, which shows that
    // the path decides and not the content.
    ChildProcess other = ChildProcess::spawn("/bin/sleep", SpawnOptions::with_arguments({"10"}));
    std::vector<pid_t> found;
    for (const RunningApplication& instance : apps.running_applications("com.microsoft.Powerpoint"))
        found.push_back(instance.process_identifier());
    // The instances are expected in ascending order of identifier. Identifiers wrap around, so the
    // second child may have the lower one, hence min and max.
    EXPECT_EQ(found,
              (std::vector<pid_t>{std::min(first.pid(), second.pid()), std::max(first.pid(), second.pid())}));
}

TEST_F(ProcessesTest, TerminatesAnInstanceAndSeesItEnded) {
    ChildProcess child = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}));
    // The instance is looked up while the process runs and goes on answering for that process
    // after it has ended.
    const std::vector<RunningApplication> running =
        applications().running_applications("com.microsoft.Powerpoint");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_FALSE(running[0].is_terminated());
    EXPECT_TRUE(running[0].terminate());
    // terminate() only sends the signal. Waiting here makes sure that the process is gone before
    // the checks that follow.
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(running[0].is_terminated());
    EXPECT_FALSE(running[0].terminate()) << "an ended instance is never signalled";
}

TEST_F(ProcessesTest, AnEndedProcessNotYetReapedCountsAsTerminated) {
    // The child starts with SIGTERM blocked, so a polite request has no effect on it and only a
    // signal that cannot be blocked ends it.
    ChildProcess child =
        ChildProcess::spawn(program_, SpawnOptions::with_arguments({"10"}).blocking({SIGTERM}));
    const std::vector<RunningApplication> running =
        applications().running_applications("com.microsoft.Powerpoint");
    ASSERT_EQ(running.size(), 1u);
    // True means that the signal was sent, not that the process has ended.
    EXPECT_TRUE(running[0].terminate());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running[0].is_terminated()) << "SIGTERM stays pending while blocked";
    EXPECT_TRUE(running[0].force_terminate());
    // Nobody reaps the child before the wait() at the end of the test, so this loop can end only
    // if a zombie counts as terminated.
    while (!running[0].is_terminated())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(applications().running_applications("com.microsoft.Powerpoint").empty());
    EXPECT_TRUE(WIFSIGNALED(child.wait()));
}

TEST_F(ProcessesTest, FindsInstalledApplicationsByTheirInfoPlist) {
    // Writes only the property list and no executable, so a bundle is judged by its list and name
    // alone.
    const auto bundle = [&](const std::string& name, const std::string& keys) {
        fs::create_directories(root_ / "Applications" / name / "Contents");
        std::ofstream(root_ / "Applications" / name / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << keys << "</dict></plist>";
    };
    bundle("Microsoft PowerPoint.app",
           "<key>CFBundleIdentifier</key><string>com.microsoft.Powerpoint</string>"
           "<key>CFBundleExecutable</key><string>Microsoft PowerPoint</string>");
    // Appended to Contents/MacOS, this value would climb three levels out of the bundle and name
    // Applications/bin, so the bundle must be left out.
    bundle("Escape.app",
           "<key>CFBundleIdentifier</key><string>com.example.escape</string>"
           "<key>CFBundleExecutable</key><string>../../../bin</string>");
    bundle("NoExecutable.app", "<key>CFBundleIdentifier</key><string>com.example.none</string>");
    // A key without a value must drop this one bundle without spoiling the scan of the others.
    bundle("Broken.app", "<key>CFBundleIdentifier</key>");
    // The keys are complete here. Only the missing .app ending keeps this folder out.
    bundle("NotABundle",
           "<key>CFBundleIdentifier</key><string>com.example.folder</string>"
           "<key>CFBundleExecutable</key><string>x</string>");
    const auto installed = Applications::installed_in(root_ / "Applications");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed.at("com.microsoft.Powerpoint"),
              root_ / "Applications/Microsoft PowerPoint.app/Contents/MacOS/Microsoft PowerPoint");
    // A folder that does not exist gives an empty result and no exception.
    EXPECT_TRUE(Applications::installed_in(root_ / "missing").empty());
}

// The instances are taken by value because a coroutine can outlive the call that started it. The
// clock and the result are plain pointers, so the caller has to keep both alive until the result
// is set. Until then the result is empty, which is what the test waits on.
platform::async::Task<void> waitFor(std::vector<RunningApplication> instances, platform::async::Clock* clock,
                                    std::chrono::milliseconds timeout, std::optional<bool>* result) {
    *result =
        co_await wait_until_terminated(std::move(instances), *clock, std::chrono::milliseconds(20), timeout);
}

TEST_F(ProcessesTest, WaitsForInstancesToEndWithinATimeOut) {
    platform::async::ManualMainLoop loop;
    platform::async::SteadyClock clock;
    platform::async::AsyncScope scope("test");
    ChildProcess first = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"30"}));
    ChildProcess second = ChildProcess::spawn(program_, SpawnOptions::with_arguments({"30"}));
    // Each is an instance once it runs the application's executable, however long the machine takes to
    // start it.
    std::vector<RunningApplication> running;
    const auto started = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
    // Each round looks the instances up afresh and keeps the list, so the last lookup is the one
    // used after the loop.
    while ((running = applications().running_applications("com.microsoft.Powerpoint")).size() < 2 &&
           std::chrono::steady_clock::now() < started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tavit::testing::requireWaitEnded(running.size() == 2, "both children to run", tavit::testing::kWaitLimit);
    std::optional<bool> result;
    // The children sleep for 30 s and the limit is 300 ms, polled every 20 ms, so this wait can
    // only time out. The list is copied, which leaves it usable for the later waits.
    scope.spawn(loop, waitFor(running, &clock, std::chrono::milliseconds(300), &result));
    tavit::testing::waitUntil(loop, [&] { return result.has_value(); });
    EXPECT_FALSE(*result) << "both are still running";

    // Assigning an empty object ends the process that the variable held.
    first = ChildProcess();
    // With the old value left in place, the next wait would count as finished before it had begun.
    result.reset();
    scope.spawn(loop, waitFor(running, &clock, std::chrono::milliseconds(300), &result));
    tavit::testing::waitUntil(loop, [&] { return result.has_value(); });
    EXPECT_FALSE(*result) << "one is still running";

    result.reset();
    second = ChildProcess();
    scope.spawn(loop, waitFor(running, &clock, std::chrono::milliseconds(300), &result));
    tavit::testing::waitUntil(loop, [&] { return result.has_value(); });
    // The same list is used as before, and true comes only once both of its processes have ended.
    EXPECT_TRUE(*result);
    // Each wait has delivered its result by now, so none still needs the loop or the clock.
    loop.close();
    scope.close();
    clock.stop();
}

TEST(LiveStartTimeTest, ReadsTheStartTimeAfterTheLastParenthesis) {
    // The start time is field 22 of a stat line. The state is field 3 and this tail begins with
    // field 4, which puts 987654 in place 19 of the tail.
    const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 987654 1000 10";
    EXPECT_EQ(Applications::live_start_time("42 (sleep) S" + tail), 987654u);
    // Reading from the first parenthesis would take b as the state, shift the fields by two and
    // return 1 instead of 987654.
    EXPECT_EQ(Applications::live_start_time("42 (a) b (c) S" + tail), 987654u) << "a name with ') '";
    // A zombie or dead process has no live start time, even though the number is there to read.
    EXPECT_EQ(Applications::live_start_time("42 (sleep) Z" + tail), std::nullopt);
    EXPECT_EQ(Applications::live_start_time("42 (sleep) X" + tail), std::nullopt);
    // A line that ends before field 22 gives no value instead of some other field.
    EXPECT_EQ(Applications::live_start_time("42 (sleep) S 1 1"), std::nullopt);
    EXPECT_EQ(Applications::live_start_time("garbage"), std::nullopt);
}

}  // namespace
}  // namespace tavit::platform::workspace
