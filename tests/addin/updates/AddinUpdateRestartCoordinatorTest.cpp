/*
 * Tests the coordinator that saves the list of open presentations, starts a relaunch helper, asks
 * PowerPoint to quit, and on a later start reopens what was saved. The first fixture replaces the
 * four outside actions with lambdas that record their calls and answer from plain fields, so a
 * test sets the answers, calls the coordinator and then reads the pending file, the recorded calls
 * and the log. The second fixture runs the helper's shell script against live child processes. The
 * log handler is shared by the whole process, so a test looks only at records after its own
 * starting index.
 */
#include "tavit/addin/updates/AddinUpdateRestartCoordinator.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "TestFiles.h"
#include "tavit/addin/updates/AddinUpdaterError.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/testing/Wait.h"

// POSIX leaves the declaration of environ to the program. startChild passes it on, so children run
// in the test's own environment.
extern char** environ;

namespace tavit::addin::updates {
namespace {

using testing::readFile;
using testing::writeFile;

namespace fs = std::filesystem;
using platform::log::Level;

// The logging system is bootstrapped inside the static's initializer, so this happens once per
// process, on the first call. Later tests get the same handler with the earlier records still in
// it.
platform::log::CaptureLogHandler& capturedLog() {
    static const std::shared_ptr<platform::log::CaptureLogHandler> handler = [] {
        auto capture = std::make_shared<platform::log::CaptureLogHandler>();
        // The factory ignores its argument, so every logger it is asked for writes into this one
        // handler.
        platform::log::LoggingSystem::bootstrap([capture](const std::string&) { return capture; });
        return capture;
    }();
    return *handler;
}

// Starts `program` as a child of the test, which reaps it.
pid_t startChild(std::vector<std::string> arguments) {
    // posix_spawn takes mutable char pointers. They point into `arguments`, which is taken by
    // value so that the strings are writable and outlive the call.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The list has to end with a null pointer, because posix_spawn gets no count.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The result is an error number, zero on success. argv[0] is used as the path without a search
    // through PATH, so callers give a full path.
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The exit status of a child; a child that does not end ends the case.
int waitForExit(pid_t pid, const std::source_location& where = std::source_location::current()) {
    const auto deadline = std::chrono::steady_clock::now() + tavit::testing::kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG makes the call return 0 while the child is still running, which is what lets
        // this loop keep its own deadline.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal is reported as 128 plus the signal's number, as shells do:
        // SIGKILL is 9 and gives 137.
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // waitpid fails when the pid is not, or no longer, a child of this process. -2 cannot be
        // mistaken for an exit status, which lies between 0 and 255.
        if (done < 0)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string what = "child ";
    what += std::to_string(pid);
    // `where` was filled in at the call, so the location passed on is that of the waiting test and
    // not of this function.
    tavit::testing::waitRanOut(what += " to end", tavit::testing::kWaitLimit, where);
}

// Gives a test its own folder and a coordinator whose surroundings are the fields below. The
// lambdas capture `this` and read the fields when called, so a changed field also takes effect on
// a coordinator that already exists. A coordinator must not be used after the fixture is gone.
class AddinUpdateRestartCoordinatorTest : public ::testing::Test {
  protected:
    AddinUpdateRestartCoordinatorTest() {
        capturedLog();
        // Taken before the test body runs, so messages() leaves out what earlier tests logged.
        firstRecord_ = capturedLog().records().size();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable
        // string.
        std::string pattern = (fs::temp_directory_path() / "tavit-restart-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        // The folder is named here but not created. Its name holds a space, so the helper script
        // removes the right file only while it keeps the path in quotes.
        cache_ = root_ / "Application Support" / "TavitAddin";
    }
    ~AddinUpdateRestartCoordinatorTest() override {
        // With an error_code, a failed removal does not throw; an exception leaving a destructor
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    AddinUpdateRestartCoordinator coordinator() {
        return AddinUpdateRestartCoordinator(
            cache_, [this] { return openPaths; },
            [this](const std::string& path) {
                // The request is recorded before the answer is looked up, so refused paths appear
                // in openRequests too.
                openRequests.push_back(path);
                return opens.contains(path);
            },
            [this](const std::string& bundleIdentifier,
                   const fs::path& file) -> std::optional<RelaunchHelper> {
                // Recorded before the answer as well: a start that fails still counts as one
                // start, as the "no helper" row expects.
                helperStarts.push_back(bundleIdentifier + " " + file.string());
                if (!helperStarts_)
                    return std::nullopt;
                // The helper's cancel action only counts, so a test can see whether the
                // coordinator called off a helper it had started.
                return RelaunchHelper{[this] { ++helperCancels; }};
            },
            [this](const std::string& bundleIdentifier) {
                quitRequests.push_back(bundleIdentifier);
                return quitResults;
            });
    }

    // The name must be the one the coordinator uses, because tests both read what it wrote here
    // and plant files for it to find.
    fs::path pendingFile() const { return cache_ / "pending-reopen-documents.json"; }

    // Gives the texts logged at exactly `level` since firstRecord_, oldest first, so back() is the
    // latest one. Moving firstRecord_ forward hides what came before, which the table tests do for
    // each row.
    std::vector<std::string> messages(Level level) const {
        std::vector<std::string> found;
        const auto records = capturedLog().records();
        for (std::size_t i = firstRecord_; i < records.size(); ++i)
            if (records[i].level == level)
                found.push_back(records[i].message);
        return found;
    }

    // Runs a whole restart with a new coordinator and turns the result round: nullopt means the
    // restart went through. The error case is checked here, so callers compare just the reason.
    std::optional<FailureReason> restartFailure() {
        const UpdaterResult<void> restarted = coordinator().restartPowerPoint("com.microsoft.Powerpoint");
        if (restarted)
            return std::nullopt;
        EXPECT_EQ(restarted.error().errorCase(), AddinUpdaterError::Case::restartPreparation);
        return restarted.error().reason();
    }

    // Plants a list as an earlier run would have left it. A missing `attemptCount` leaves the
    // field out of the JSON altogether, which is a different input from a stored 0.
    void writeRecord(const std::vector<std::string>& documents, std::optional<std::int64_t> attemptCount,
                     double createdAt = 787000000.5) {
        nlohmann::json json{{"createdAt", createdAt}, {"documents", documents}};
        if (attemptCount)
            json["attemptCount"] = *attemptCount;
        writeFile(pendingFile(), json.dump());
    }
    nlohmann::json storedRecord() const { return nlohmann::json::parse(readFile(pendingFile())); }

    fs::path root_;
    fs::path cache_;
    // What the query for open presentations answers, one path or address per line. An empty string
    // means none is open; nullopt means they could not be read.
    std::optional<std::string> openPaths = std::string();
    // The exact strings the opener accepts; any other request is refused.
    std::set<std::string> opens;
    std::vector<std::string> openRequests;
    bool helperStarts_ = true;
    std::vector<std::string> helperStarts;
    int helperCancels = 0;
    // One answer for each PowerPoint instance asked to quit: {true, false} is two instances of
    // which one accepts, and an empty list is no instance at all.
    std::vector<bool> quitResults{true};
    std::vector<std::string> quitRequests;
    std::size_t firstRecord_ = 0;
};

TEST_F(AddinUpdateRestartCoordinatorTest, ThePendingFileKeepsEachTrimmedNameOnceInOrder) {
    // Seven lines go in. The empty line and the blank one drop out, trimming removes the leading
    // space and the trailing " \r", and the second "Deck B" is a repeat, which leaves four.
    // "/users/p/a.pptx" stays beside "/Users/p/a.pptx" because names are compared with their
    // letter case.
    openPaths =
        " /Users/p/Deck B.pptx\n\n/Users/p/a.pptx \r\n  \n/Users/p/Deck B.pptx\nhttps://host/doc.pptx?web=1\n"
        "/users/p/a.pptx";
    // The clock is read on both sides of the call, so the stored date can be checked against a
    // range instead of an exact value.
    const auto before = std::chrono::system_clock::now();
    auto restart = coordinator();
    ASSERT_TRUE(restart.storePendingReopenDocumentsForRestart());
    const auto after = std::chrono::system_clock::now();

    const nlohmann::json stored = storedRecord();
    EXPECT_EQ(stored["documents"], (nlohmann::json{"/Users/p/Deck B.pptx", "/Users/p/a.pptx",
                                                   "https://host/doc.pptx?web=1", "/users/p/a.pptx"}));
    EXPECT_EQ(stored["attemptCount"], 0);
    // Seconds since 2001-01-01, the reference every version of the file uses.
    const double createdAt = stored["createdAt"].get<double>();
    const auto seconds1970 = [](auto date) {
        return std::chrono::duration<double>(date.time_since_epoch()).count();
    };
    // From 1970-01-01 to 2001-01-01 there are 11323 days of 86400 seconds, which makes 978307200.
    // The extra millisecond on either side allows for rounding in the conversion to double.
    EXPECT_GE(createdAt, seconds1970(before) - 978307200.0 - 0.001);
    EXPECT_LE(createdAt, seconds1970(after) - 978307200.0 + 0.001);
    EXPECT_EQ(messages(Level::info).back(),
              "Updater: Collected open presentations for update restart. documentCount=4.");

    // The record reads back equal; a record without a count reads as a first try.
    const PendingReopenDocuments decoded =
        common::decodeJsonText<PendingReopenDocuments>(readFile(pendingFile()));
    // Decodes, encodes and decodes again, so a field lost in either direction would show up as a
    // difference.
    EXPECT_EQ(common::decodeJsonText<PendingReopenDocuments>(encodeValue(decoded).dump()), decoded);
    EXPECT_EQ(decoded.documents.size(), 4u);
    writeRecord({"/a.pptx"}, std::nullopt);
    EXPECT_EQ(common::decodeJsonText<PendingReopenDocuments>(readFile(pendingFile())).attemptCount, 0);

    // No presentation open: the older list is removed and none written, and the restart goes on.
    openPaths = "";
    // This restart must remove the list that writeRecord has just left on disk, although there is
    // nothing new to put in its place.
    EXPECT_FALSE(restartFailure());
    EXPECT_FALSE(fs::exists(pendingFile()));
    // The helper still gets the path of the list, even though no such file exists after this
    // restart.
    EXPECT_EQ(helperStarts, std::vector<std::string>{"com.microsoft.Powerpoint " + pendingFile().string()});
}

TEST_F(AddinUpdateRestartCoordinatorTest, EachFailingStepCancelsTheRestartAndCleansUp) {
    // An older list lies on disk before a row runs, so a row can tell a file that was kept from
    // one that was replaced or removed.
    const std::string older = R"({"createdAt":1.0,"documents":["/older.pptx"],"attemptCount":0})";
    // A row gives the answers the fixture plays and then what must be left behind. The steps run
    // in the order capture, write, start the helper, ask to quit, so the call counts show how far
    // the restart got before it stopped.
    const struct {
        const char* name;
        std::optional<std::string> openPaths;
        // Puts a plain file where the cache folder belongs, so the list has no folder to be
        // written to.
        bool cacheIsAFile;
        bool helperStarts;
        std::vector<bool> quitResults;
        std::optional<FailureReason> failure;
        std::vector<std::string> errors;
        bool fileLeft;
        // True just for the row in which the presentations could not be read: without a new list,
        // the older one must stay byte for byte. Once a new list has been written, a later failure
        // removes it.
        bool olderFileKept;
        std::size_t helperStarted;
        std::size_t quitAsked;
        // A helper is cancelled when it has started and PowerPoint then does not agree to quit.
        // Otherwise it would go on waiting for an exit nobody is bringing about.
        int cancels;
    } cases[] = {
        {"presentations unreadable",
         std::nullopt,
         false,
         true,
         {true},
         FailureReason::presentationCaptureFailed,
         {"Updater: Failed to collect open presentations for restart.",
          "Updater: Restart cancelled because open presentations could not be persisted."},
         true,
         true,
         0,
         0,
         0},
        {"list cannot be written",
         "/a.pptx",
         true,
         true,
         {true},
         FailureReason::reopenStateWriteFailed,
         {"Updater: Failed to store pending documents for reopen.",
          "Updater: Restart cancelled because open presentations could not be persisted."},
         false,
         false,
         0,
         0,
         0},
        {"no helper",
         "/a.pptx",
         false,
         false,
         {true},
         FailureReason::relaunchHelperFailed,
         {"Updater: Restart cancelled because the relaunch helper could not be started."},
         false,
         false,
         1,
         0,
         0},
        {"no instance",
         "/a.pptx",
         false,
         true,
         {},
         FailureReason::terminationRejected,
         {"Updater: Restart cancelled because PowerPoint termination was not accepted. applicationCount=0, "
          "acceptedCount=0."},
         false,
         false,
         1,
         1,
         1},
        {"one of two refuses",
         "/a.pptx",
         false,
         true,
         {true, false},
         FailureReason::terminationRejected,
         {"Updater: Restart cancelled because PowerPoint termination was not accepted. applicationCount=2, "
          "acceptedCount=1."},
         false,
         false,
         1,
         1,
         1},
        {"every instance accepts",
         "/a.pptx\n/b.pptx",
         false,
         true,
         {true, true},
         std::nullopt,
         {},
         true,
         false,
         1,
         1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so files, recorded calls and the log's starting index are
        // all reset before each of them.
        fs::remove_all(root_);
        if (c.cacheIsAFile)
            writeFile(cache_, "not a folder");
        else
            writeFile(pendingFile(), older);
        openPaths = c.openPaths;
        helperStarts_ = c.helperStarts;
        quitResults = c.quitResults;
        helperStarts.clear();
        quitRequests.clear();
        helperCancels = 0;
        firstRecord_ = capturedLog().records().size();

        EXPECT_EQ(restartFailure(), c.failure);
        // A line without " ERROR=" stays whole: find then gives npos, and substr(0, npos) copies
        // everything.
        std::vector<std::string> errors = messages(Level::error);
        // The write failure's own line carries the error after its text.
        for (std::string& error : errors)
            error = error.substr(0, error.find(" ERROR="));
        EXPECT_EQ(errors, c.errors);
        // In the row where the cache is a plain file, a path below it counts as not found and does
        // not raise an error.
        EXPECT_EQ(fs::exists(pendingFile()), c.fileLeft);
        if (c.olderFileKept) {
            EXPECT_EQ(readFile(pendingFile()), older);
        }
        EXPECT_EQ(helperStarts.size(), c.helperStarted);
        EXPECT_EQ(quitRequests.size(), c.quitAsked);
        EXPECT_EQ(helperCancels, c.cancels);
        if (!c.failure) {
            // The surviving file must hold the new list, not the older one planted at the start of
            // the row.
            EXPECT_EQ(storedRecord()["documents"], (nlohmann::json{"/a.pptx", "/b.pptx"}));
            EXPECT_EQ(
                messages(Level::info).back(),
                "Updater: PowerPoint termination accepted; relaunch helper is waiting for process exit. "
                "applicationCount=2.");
        }
    }
}

TEST_F(AddinUpdateRestartCoordinatorTest, TheHelperScriptIsTheFixedText) {
    // "kill -0" sends no signal and just tests whether the process exists. The count is checked
    // before each sleep, so 120 allows 120 sleeps of one second; after that the list is removed
    // and the status is 1. "exec" replaces the shell, so the launched program's exit status
    // becomes the helper's. The script takes its four inputs from the environment.
    const std::string expected =
        std::string("attempt=0\n") + "while kill -0 \"$TAVIT_PP_PID\" 2>/dev/null; do\n" +
        "    if [ \"$attempt\" -ge 120 ]; then\n" + "        /bin/rm -f \"$TAVIT_PP_REOPEN_PATH\"\n" +
        "        exit 1\n" + "    fi\n" + "    sleep 1\n" + "    attempt=$((attempt + 1))\n" + "done\n" +
        "if [ -n \"$TAVIT_PP_DESKTOP_ENTRY\" ]; then\n" +
        "    exec /usr/bin/gio launch \"$TAVIT_PP_DESKTOP_ENTRY\"\n" + "fi\n" +
        "exec \"$TAVIT_PP_EXECUTABLE\"";
    EXPECT_EQ(kRelaunchHelperScript, expected);
}

// The helper runs its real text, with the opener replaced by a stub that records how it was called.
class RelaunchHelperTest : public AddinUpdateRestartCoordinatorTest {
  protected:
    RelaunchHelperTest() {
        // The helper is detached from the test; as the subreaper the test still reaps it and sees its status.
        EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The desktop's launcher, and PowerPoint's executable for a start without a desktop entry.
        opener_ = root_ / "gio";
        // printf repeats its format for each argument, so "gio launch X" leaves "launch X " in the
        // file. The trailing space is part of what the tests compare.
        writeFile(opener_, "#!/bin/sh\nprintf '%s ' \"$@\" > \"" + (root_ / "opened").string() + "\"\n");
        // The script executes the file directly, which needs the execute permission.
        fs::permissions(opener_, fs::perms::owner_all);
        executable_ = root_ / "PowerPoint";
        // Writes to the same file as the launcher stub but with another text, so the content tells
        // which of the two ways was taken.
        writeFile(executable_, "#!/bin/sh\nprintf 'started ' > \"" + (root_ / "opened").string() + "\"\n");
        fs::permissions(executable_, fs::perms::owner_all);
        // The helper does not read the list, it can just remove it, so an empty object is enough.
        writeFile(pendingFile(), "{}");
    }
    // The subreaper setting belongs to the process and not to the fixture, so it is taken back for
    // the tests that follow.
    ~RelaunchHelperTest() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // Changes the launcher's path and, where asked, the number of waits; the rest of the script
    // runs as it is.
    std::string script(const std::string& limit = "120") const {
        std::string text(kRelaunchHelperScript);
        // 12 and 7 are the lengths of the two searched texts and must change with them. If a text
        // is no longer in the script, find gives npos and replace throws, so the test fails
        // instead of running the real launcher. The new path goes in without quotes, so it must
        // contain no blank.
        text.replace(text.find("/usr/bin/gio"), 12, opener_.string());
        text.replace(text.find("-ge 120"), 7, "-ge " + limit);
        return text;
    }

    // Carries the executable as well, so a test using it also shows that the desktop entry goes
    // first. The entry file is not created, because the stub just records its name.
    RelaunchTarget byEntry() const { return {root_ / "com.microsoft.Powerpoint.desktop", executable_}; }
    RelaunchTarget byExecutable() const { return {std::nullopt, executable_}; }

    fs::path opener_;
    fs::path executable_;
};

TEST_F(RelaunchHelperTest, RelaunchesOnceTheProcessHasEnded) {
    // One second leaves time to start the helper and to see that nothing has been launched yet.
    const pid_t powerPoint = startChild({"/bin/sleep", "1"});
    const std::optional<pid_t> helper = startRelaunchHelperProcess(script(), "com.microsoft.Powerpoint",
                                                                   powerPoint, pendingFile(), byEntry());
    ASSERT_TRUE(helper);
    // Not the test's own child: it outlives its starter.
    EXPECT_NE(getpgid(*helper), getpgid(0));
    EXPECT_FALSE(fs::exists(root_ / "opened"));

    // Has to come before the wait for the helper. An ended process that nobody has reaped still
    // answers "kill -0", so without this the helper would keep waiting.
    EXPECT_EQ(waitForExit(powerPoint), 0);
    EXPECT_EQ(waitForExit(*helper), 0);
    EXPECT_EQ(readFile(root_ / "opened"),
              "launch " + (root_ / "com.microsoft.Powerpoint.desktop").string() + " ");
    // The next start of the add-in consumes the list, not the helper.
    EXPECT_TRUE(fs::exists(pendingFile()));
    // -1 means that no child is left, neither running nor ended and unreaped; a child still
    // running would give 0.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
}

TEST_F(RelaunchHelperTest, GivesUpAfterItsLimitAndRemovesTheList) {
    const pid_t powerPoint = startChild({"/bin/sleep", "30"});
    const std::optional<pid_t> helper = startRelaunchHelperProcess(script("1"), "com.microsoft.Powerpoint",
                                                                   powerPoint, pendingFile(), byEntry());
    ASSERT_TRUE(helper);
    // With a limit of 1, attempt 0 allows one sleep and attempt 1 ends the wait. The helper gives
    // up after about a second, while the watched process still has most of its 30 seconds to go.
    EXPECT_EQ(waitForExit(*helper), 1);
    EXPECT_FALSE(fs::exists(pendingFile()));
    EXPECT_FALSE(fs::exists(root_ / "opened"));

    // Ends the process early so that no child is left for the last check.
    kill(powerPoint, SIGKILL);
    EXPECT_EQ(waitForExit(powerPoint), 128 + SIGKILL);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
}

TEST_F(RelaunchHelperTest, TheProcessAlreadyGoneRelaunchesAtOnceAndAStopRequestEndsAWaitingHelper) {
    const pid_t gone = startChild({"/bin/true"});
    // Reaping makes the pid disappear, so the script's first "kill -0" fails and it launches
    // without a single sleep.
    ASSERT_EQ(waitForExit(gone), 0);
    const std::optional<pid_t> immediate =
        startRelaunchHelperProcess(script(), "com.microsoft.Powerpoint", gone, pendingFile(), byExecutable());
    ASSERT_TRUE(immediate);
    EXPECT_EQ(waitForExit(*immediate), 0);
    EXPECT_EQ(readFile(root_ / "opened"), "started ") << "without a desktop entry, the recorded executable";
    // Cleared so that the check further down speaks of the second helper alone.
    fs::remove(root_ / "opened");

    // A waiting helper that is asked to stop ends without starting anything.
    const std::optional<pid_t> waiting =
        startRelaunchHelperProcess(script(), "com.microsoft.Powerpoint", getpid(), pendingFile(), byEntry());
    // This helper watches the test process itself, which cannot end before it.
    ASSERT_TRUE(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(kill(*waiting, SIGTERM), 0);
    // The script sets no trap, so SIGTERM ends the shell itself: 128 + 15 gives 143.
    EXPECT_EQ(waitForExit(*waiting), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(root_ / "opened"));
    // The script removes the list only when its waits run out, so a helper that is stopped leaves
    // it in place.
    EXPECT_TRUE(fs::exists(pendingFile()));
    // The sleep the stopped shell left behind ends by itself within a second and is reaped here.
    int status = 0;
    // Blocks until there are no children left. The sleep is not the test's own child but comes to
    // it as the subreaper when its shell ends.
    while (waitpid(-1, &status, 0) > 0) {
    }
}

TEST_F(AddinUpdateRestartCoordinatorTest, ReopensAndRetriesOnTheNextStartsUntilTheThird) {
    opens = {"/a.pptx", "/c.pptx"};
    // The .25 is exact in a double, so the date can be compared for equality after the file has
    // been rewritten.
    writeRecord({"/a.pptx", "/b.pptx", "/c.pptx"}, 0, 787000000.25);
    auto reopen = coordinator();

    // First pass: all three are asked for, "/b.pptx" is refused, and the file is rewritten with
    // that one name and a count of 1. The date stays the original one.
    reopen.reopenPendingDocumentsIfNeeded();
    EXPECT_EQ(openRequests, (std::vector<std::string>{"/a.pptx", "/b.pptx", "/c.pptx"}));
    EXPECT_EQ(storedRecord(),
              (nlohmann::json{{"createdAt", 787000000.25}, {"documents", {"/b.pptx"}}, {"attemptCount", 1}}));
    EXPECT_EQ(
        messages(Level::info).back(),
        "Updater: Reopening presentations after update restart. documentCount=3, previousAttemptCount=0.");

    // Second pass: the count goes from 1 to 2, and a failure is still not an error.
    reopen.reopenPendingDocumentsIfNeeded();
    EXPECT_EQ(storedRecord()["attemptCount"], 2);
    EXPECT_TRUE(messages(Level::error).empty());

    // Third pass: this would be the third failed try, so the file goes away, the name is given up
    // and one error line says so.
    reopen.reopenPendingDocumentsIfNeeded();
    EXPECT_FALSE(fs::exists(pendingFile()));
    EXPECT_EQ(messages(Level::error),
              std::vector<std::string>{
                  "Updater: Discarding 1 document reopen request(s) after 3 failed attempts."});

    openRequests.clear();
    reopen.reopenPendingDocumentsIfNeeded();
    EXPECT_TRUE(openRequests.empty());
    EXPECT_EQ(messages(Level::debug).back(), "Updater: No pending reopen file found on startup.");

    // A list whose documents all open is done, whatever its count.
    writeRecord({"/a.pptx"}, 2);
    // With a stored count of 2 one more failure would have been the last, but the document opens
    // and the list ends as a success.
    reopen.reopenPendingDocumentsIfNeeded();
    EXPECT_FALSE(fs::exists(pendingFile()));
    EXPECT_EQ(messages(Level::info).back(),
              "Updater: Reopened all pending presentations after update restart.");
}

TEST_F(AddinUpdateRestartCoordinatorTest, AWebAddressIsRetriedWithoutItsQueryAndNothingElseIs) {
    // Both accepted addresses are without a query, so the stored forms are refused and only the
    // second try can succeed.
    opens = {"HTTPS://host/deck.pptx", "http://host/other.pptx"};
    const std::vector<std::string> stored{" HTTPS://host/deck.pptx?web=1 ", "https://host/plain.pptx",
                                          "/Users/p/missing.pptx?x", "http://host/other.pptx?a?b",
                                          "https://?only-query"};
    writeRecord(stored, std::nullopt);
    coordinator().reopenPendingDocumentsIfNeeded();
    EXPECT_EQ(openRequests,
              (std::vector<std::string>{" HTTPS://host/deck.pptx?web=1 ", "HTTPS://host/deck.pptx",
                                        "https://host/plain.pptx", "/Users/p/missing.pptx?x",
                                        "http://host/other.pptx?a?b", "http://host/other.pptx",
                                        "https://?only-query", "https://"}));
    // What failed is kept as it was stored, query included, so the next start can try both forms
    // again.
    EXPECT_EQ(storedRecord()["documents"],
              (nlohmann::json{"https://host/plain.pptx", "/Users/p/missing.pptx?x", "https://?only-query"}));
    // The missing count was read as 0, and the pass adds one to it, however many documents or
    // second tries there were.
    EXPECT_EQ(storedRecord()["attemptCount"], 1);
}

TEST_F(AddinUpdateRestartCoordinatorTest, AnUnreadableOrEmptyListIsRemovedWithoutOpeningAnything) {
    // The date and the documents are required, and a record without either is an error. An empty
    // list is a valid record and is removed without one.
    const struct {
        const char* name;
        std::string contents;
        bool error;
    } cases[] = {
        {"not JSON", "not json", true},
        {"no documents", R"({"createdAt":1.5,"attemptCount":0})", true},
        {"no date", R"({"documents":["/a.pptx"]})", true},
        {"documents of the wrong type", R"({"createdAt":1.5,"documents":"/a.pptx"})", true},
        {"empty list", R"({"createdAt":1.5,"documents":[]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstRecord_ = capturedLog().records().size();
        writeFile(pendingFile(), c.contents);
        coordinator().reopenPendingDocumentsIfNeeded();
        // The list of requests is not cleared between rows, because no row may add to it.
        EXPECT_TRUE(openRequests.empty());
        EXPECT_FALSE(fs::exists(pendingFile()));
        const auto errors = messages(Level::error);
        EXPECT_EQ(errors.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_TRUE(
                errors[0].starts_with("Updater: Failed to process pending document reopen state. ERROR="))
                << errors[0];
        } else {
            // This is the last info line, so the message about having reopened everything is not
            // logged for an empty list.
            EXPECT_EQ(messages(Level::info).back(),
                      "Updater: Reopening presentations after update restart. documentCount=0, "
                      "previousAttemptCount=0.");
        }
    }
}

}  // namespace
}  // namespace tavit::addin::updates
