#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CrashTestSupport.h"
#include "child/CrashSequence.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/crash/Dsn.h"
#include "tavit/http/IoThread.h"
#include "tavit/testing/Wait.h"

extern char** environ;

namespace tavit::platform::crash {
namespace {

using testing::CrashTest;

// Runs the crashing child over the test's folder; its wait status.
int runChild(const std::filesystem::path& folder, const std::string& dsn, const std::string& mode) {
    std::vector<std::string> arguments{TAVIT_CRASH_CHILD, folder.string(), dsn, mode};
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A sanitizer's own handlers would turn the signal into an exit code.
    std::vector<std::string> environment{"ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0",
                                         "UBSAN_OPTIONS=handle_segv=0:handle_abort=0",
                                         "TSAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0"};
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("ASAN_OPTIONS=") && !text.starts_with("UBSAN_OPTIONS=") &&
            !text.starts_with("TSAN_OPTIONS=")) {
            envp.push_back(*entry);
        }
    }
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST_F(CrashTest, TheNextStartKnowsHowTheLastRunEnded) {
    struct Case {
        const char* mode;
        int signal;  // 0: exits
        bool crashed;
    };
    for (const Case& c : {Case{"close", 0, false}, Case{"exit", 0, true}, Case{"abort", SIGABRT, true}}) {
        SCOPED_TRACE(c.mode);
        const int status = runChild(folder_, dsn(), c.mode);
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        CrashReporter& next = makeReporter();
        Options options = this->options();
        options.enable_crash_handler = false;
        ASSERT_TRUE(next.start(options, connection()));
        EXPECT_EQ(next.crashed_last_run(), c.crashed);
        tavit::testing::waitUntil(loop_, [&] { return next.idle(); });
        next.close(std::chrono::milliseconds(0));
    }
    // Only the abort left an event behind.
    EXPECT_EQ(envelopes_.envelopes().size(), 1U);
}

TEST_F(CrashTest, AChildKilledBySegvReportsAtTheNextStart) {
    const int status = runChild(folder_, dsn(), "segv");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    CrashReporter& next = makeReporter();
    ASSERT_TRUE(next.start(options(), connection()));
    EXPECT_TRUE(next.crashed_last_run());
    const auto envelopes = delivered(1);
    ASSERT_EQ(envelopes.size(), 1U);
    const auto event = envelopes[0].items.at(0).json();
    EXPECT_EQ(envelopes[0].header.at("event_id"), event.at("event_id"));
    EXPECT_EQ(event.at("level"), "fatal");
    EXPECT_EQ(event.at("release"), "9.9.9");
    EXPECT_EQ(event.at("environment"), "test");
    EXPECT_EQ(event.at("tags"), nlohmann::json({{"child", "yes"}}));
    const auto& exception = event.at("exception").at("values").at(0);
    EXPECT_EQ(exception.at("type"), "SIGSEGV");
    EXPECT_EQ(exception.at("mechanism").at("meta").at("signal").at("number"), SIGSEGV);
    EXPECT_EQ(exception.at("mechanism").at("handled"), false);
    ASSERT_EQ(event.at("breadcrumbs").at("values").size(), 1U);
    EXPECT_EQ(event.at("breadcrumbs").at("values")[0].at("message"), "about to end by segv");
    EXPECT_GT(event.at("timestamp").get<double>(), 1.7e9);

    // Sent once: the report is gone, and a clean end leaves nothing for the start after.
    tavit::testing::waitUntil(loop_, [&] { return next.idle(); });
    next.close(std::chrono::milliseconds(0));
    CrashReporter& after = makeReporter();
    ASSERT_TRUE(after.start(options(), connection()));
    EXPECT_FALSE(after.crashed_last_run());
    loop_.run_until_idle();
    EXPECT_TRUE(after.idle());
    EXPECT_EQ(standIn_.requestCount(), 1U);
}

// Both flags of the run before: a crash inside the start sets only the start-up one (the client had no
// run to report yet), a crash after it only the other.
TEST_F(CrashTest, TheNextStartTellsACrashDuringTheStartFromOneAfterIt) {
    struct Case {
        const char* mode;
        bool duringStartup;
        bool lastRun;
    };
    for (const Case& c :
         {Case{"start-segv", true, false}, Case{"exit", false, true}, Case{"close", false, false}}) {
        SCOPED_TRACE(c.mode);
        runChild(folder_, dsn(), c.mode);
        CrashReporter& next = makeReporter();
        Options options = this->options();
        options.enable_crash_handler = false;
        ASSERT_TRUE(next.start(options, connection()));
        EXPECT_EQ(next.crashed_during_startup(), c.duringStartup);
        EXPECT_EQ(next.crashed_last_run(), c.lastRun);
        tavit::testing::waitUntil(loop_, [&] { return next.idle(); });
        next.close(std::chrono::milliseconds(0));
    }
}

// An error captured just before a crash could not go out (here: the service was down for the child);
// the next start sends it, and the crash, whose frames name their modules and addresses within them. The
// error is stored by the reporter's thread, or, when that thread had no time to (held-error-segv keeps it
// busy), by the crash handler; cold-error-segv also crashes before that thread could warm the unwinder up.
class ErrorThenCrashTest : public CrashTest, public ::testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(StoredBy, ErrorThenCrashTest,
                         ::testing::Values("error-segv", "held-error-segv", "cold-error-segv"));

TEST_P(ErrorThenCrashTest, AnErrorThenACrashBothArriveAfterTheRestartTheCrashWithFrames) {
    const std::string childMode = GetParam();
    const std::string unreachable =
        "https://" + std::string(testing::kKey) + "@127.0.0.1:1/" + testing::kProject;
    const int status = runChild(folder_, unreachable, childMode);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    CrashReporter& next = makeReporter();
    ASSERT_TRUE(next.start(options(), connection()));
    EXPECT_TRUE(next.crashed_last_run());
    const auto envelopes = delivered(2);
    ASSERT_EQ(envelopes.size(), 2U);
    nlohmann::json error;
    nlohmann::json crash;
    for (const auto& envelope : envelopes) {
        const auto event = envelope.items.at(0).json();
        (event.at("level") == "fatal" ? crash : error) = event;
    }
    ASSERT_TRUE(error.is_object());
    EXPECT_EQ(error.at("message").at("formatted"), "an error just before the crash");
    EXPECT_EQ(error.at("level"), "error");
    EXPECT_EQ(error.at("exception").at("values").at(0).at("value"), "a \"quoted\"\nvalue");
    EXPECT_EQ(error.at("tags").at("child"), "yes");
    EXPECT_EQ(error.at("release"), "9.9.9");
    const auto& breadcrumbs = error.at("breadcrumbs").at("values");
    ASSERT_FALSE(breadcrumbs.empty());
    EXPECT_EQ(breadcrumbs.back().at("message"), "about to end by " + childMode);

    ASSERT_TRUE(crash.is_object());
    const auto& images = crash.at("debug_meta").at("images");
    ASSERT_FALSE(images.empty());
    const auto& frames = crash.at("exception").at("values").at(0).at("stacktrace").at("frames");
    ASSERT_GE(frames.size(), 2U);
    // Innermost last: the fault in the child's own code, at an address relative to its image.
    const auto& top = frames.back();
    const std::string mode = top.at("addr_mode");
    ASSERT_TRUE(mode.starts_with("rel:"));
    const auto& image = images.at(std::stoul(mode.substr(4)));
    EXPECT_EQ(std::filesystem::path(image.at("code_file").get<std::string>()).filename(),
              "tavit_crash_child");
    EXPECT_EQ(top.at("package"), image.at("code_file"));
    const auto relative = std::stoull(top.at("instruction_addr").get<std::string>(), nullptr, 16);
    EXPECT_LT(relative, image.at("image_size").get<std::uint64_t>());
    EXPECT_FALSE(image.value("code_id", std::string()).empty());
    // The C library is among the modules.
    EXPECT_TRUE(std::any_of(images.begin(), images.end(), [](const nlohmann::json& loaded) {
        return loaded.at("code_file").get<std::string>().find("libc.so") != std::string::npos;
    }));

    // Both went: the start after sends nothing again.
    tavit::testing::waitUntil(loop_, [&] { return next.idle(); });
    next.close(std::chrono::milliseconds(0));
    CrashReporter& after = makeReporter();
    ASSERT_TRUE(after.start(options(), connection()));
    loop_.run_until_idle();
    EXPECT_TRUE(after.idle());
    EXPECT_EQ(standIn_.requestCount(), 2U);
}

TEST_F(CrashTest, AReportIsKeptForTheStartAfterWhenTheServiceWasDown) {
    ASSERT_TRUE(WIFSIGNALED(runChild(folder_, dsn(), "segv")));
    standIn_.on("POST", "/api/42/envelope/", standins::service::Reply::withStatus(503));
    CrashReporter& first = makeReporter();
    ASSERT_TRUE(first.start(options(), connection()));
    tavit::testing::waitUntil(loop_, [&] { return standIn_.requestCount() == 1 && first.idle(); });
    first.close(std::chrono::milliseconds(0));

    standIn_.on("POST", "/api/42/envelope/", envelopes_.route());
    CrashReporter& second = makeReporter();
    ASSERT_TRUE(second.start(options(), connection()));
    EXPECT_TRUE(second.crashed_last_run());
    EXPECT_EQ(delivered(1).size(), 1U);
}

// The start leaves the reading and sending of what earlier runs left to its executor. A start closed
// before that ran has sent and deleted nothing; started again (as at a new connection), the reporter sends
// it all, once.
TEST_F(CrashTest, WhatEarlierRunsLeftOutlivesAStartClosedAtOnce) {
    const std::string unreachable =
        "https://" + std::string(testing::kKey) + "@127.0.0.1:1/" + testing::kProject;
    ASSERT_TRUE(WIFSIGNALED(runChild(folder_, unreachable, "error-segv")));
    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    EXPECT_TRUE(reporter.crashed_last_run());
    EXPECT_FALSE(reporter.idle());
    reporter.close(std::chrono::milliseconds(0));
    ASSERT_TRUE(reporter.start(options(), connection()));
    EXPECT_TRUE(reporter.crashed_last_run());
    const auto envelopes = delivered(2);
    ASSERT_EQ(envelopes.size(), 2U);
    EXPECT_NE(envelopes[0].header.at("event_id"), envelopes[1].header.at("event_id"));
    reporter.close(std::chrono::milliseconds(0));

    ASSERT_TRUE(reporter.start(options(), connection()));
    EXPECT_FALSE(reporter.crashed_last_run());
    loop_.run_until_idle();
    EXPECT_EQ(standIn_.requestCount(), 2U);
}

// close() queues what earlier runs left itself: a start whose executor has run nothing, not even the reading
// of those files it was handed at the start, still sends them within close()'s wait for the queue.
TEST_F(CrashTest, AStartWhoseExecutorNeverRanStillSendsWhatEarlierRunsLeftAtClose) {
    const std::string id(32, 'e');
    std::ofstream(folder_ / "crash-earlier.json")
        << nlohmann::json{{"event_id", id}, {"level", "fatal"}}.dump();
    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    std::atomic<bool> closed = false;
    std::thread closing([&] {
        // Within the wait for it below.
        reporter.close(tavit::testing::kWaitLimit / 2);
        closed = true;
    });
    // The test's loop, the client's executor, stays still until close() has stopped the client and waits for
    // its queue: it got there without the executor, so the report was queued by close() itself or not at all.
    async::ManualMainLoop still;
    tavit::testing::waitUntil(
        still, [&] { return !reporter.is_started(); }, "close() to stop the client without its executor");
    tavit::testing::waitUntil(
        loop_, [&] { return closed.load(); }, "close() to send it");
    closing.join();
    ASSERT_EQ(envelopes_.envelopes().size(), 1U);
    EXPECT_EQ(envelopes_.envelopes()[0].header.at("event_id"), id);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "crash-earlier.json"));
}

// What an earlier run may have left: a crash report and an envelope of the event `id`, made `padding` bytes
// longer than they would be.
std::string storedReport(const std::string& id, std::size_t padding) {
    return nlohmann::json{{"event_id", id}, {"level", "fatal"}, {"padding", std::string(padding, 'p')}}
        .dump();
}
std::string storedEnvelope(const std::string& id, std::size_t padding) {
    const std::string payload =
        nlohmann::json{{"event_id", id}, {"padding", std::string(padding, 'p')}}.dump();
    return nlohmann::json{{"event_id", id}}.dump() + "\n" +
           nlohmann::json{{"type", "event"}, {"length", payload.size()}}.dump() + "\n" + payload + "\n";
}

// A stored file past the longest the client writes (one of 20 MiB took the process to hundreds of MB and
// held its closing for seconds) is removed unread; what lies beside it is sent as ever.
TEST_F(CrashTest, AStoredFilePastTheLongestIsRemovedUnreadAndTheOthersAreSent) {
    constexpr std::size_t kOversized = 20 << 20;
    const std::string small(32, 'a');
    const std::string large(32, 'b');
    const std::string smallEnvelope(32, 'c');
    const std::string largeEnvelope(32, 'd');
    const std::filesystem::path largeFiles[] = {
        folder_ / "crash-large.json", folder_ / ("envelope-00000000000000000001-" + largeEnvelope + ".env")};
    std::ofstream(folder_ / "crash-small.json") << storedReport(small, 1000);
    std::ofstream(largeFiles[0]) << storedReport(large, kOversized);
    std::ofstream(largeFiles[1]) << storedEnvelope(largeEnvelope, kOversized);
    std::ofstream(folder_ / ("envelope-00000000000000000002-" + smallEnvelope + ".env"))
        << storedEnvelope(smallEnvelope, 1000);

    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    EXPECT_TRUE(reporter.crashed_last_run());
    delivered(2);
    loop_.run_until_idle();
    std::vector<std::string> sent;
    for (const auto& envelope : envelopes_.envelopes()) {
        sent.push_back(envelope.header.at("event_id").get<std::string>());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{small, smallEnvelope}));
    for (const auto& file : largeFiles) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
}

// A stored file is read with the bounds of every JSON text from outside: a report, or an envelope's header,
// nested 2,000 arrays deep is removed unsent (eight reports of 4 MiB of nested arrays held close() for
// 58.8 s); the report and the envelope beside them are sent.
TEST_F(CrashTest, AStoredFilePastTheReadersBoundsIsRemovedUnsentAndTheOthersAreSent) {
    const std::string deepArrays = std::string(2000, '[') + std::string(2000, ']');
    const std::string sound(32, 'a');
    const std::string soundEnvelope(32, 'c');
    const std::filesystem::path deepFiles[] = {
        folder_ / "crash-deep.json",
        folder_ / ("envelope-00000000000000000001-" + std::string(32, 'd') + ".env")};
    std::ofstream(folder_ / "crash-sound.json") << storedReport(sound, 10);
    std::ofstream(deepFiles[0]) << R"({"event_id":")" << std::string(32, 'b') << R"(","frames":)"
                                << deepArrays << "}";
    std::ofstream(deepFiles[1]) << R"({"event_id":")" << std::string(32, 'd') << R"(","deep":)" << deepArrays
                                << "}\n"
                                << R"({"type":"event","length":2})"
                                << "\n{}\n";
    std::ofstream(folder_ / ("envelope-00000000000000000002-" + soundEnvelope + ".env"))
        << storedEnvelope(soundEnvelope, 10);

    CrashReporter& reporter = makeReporter();
    ASSERT_TRUE(reporter.start(options(), connection()));
    delivered(2);
    loop_.run_until_idle();
    std::vector<std::string> sent;
    for (const auto& envelope : envelopes_.envelopes()) {
        sent.push_back(envelope.header.at("event_id").get<std::string>());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{sound, soundEnvelope}));
    for (const auto& file : deepFiles) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
}

// The add-in closes the client at every disconnection, often soon after the start: what earlier runs left
// goes out within the close's wait for the queue, whether the connection's executor (here a pool of its own)
// has come to it or not. Each round stores an error and a crash; its start is closed after 0 to 40 ms, in
// one round with the executor held busy for the whole connection.
TEST_F(CrashTest, WhatEarlierRunsLeftIsSentByAStartClosedAfterAShortConnection) {
    const std::string unreachable =
        "https://" + std::string(testing::kKey) + "@127.0.0.1:1/" + testing::kProject;
    async::ThreadPool pool("crash connection", 1);
    http::IoThread io;
    http::SessionConfiguration configuration;
    configuration.trust = http::TlsTrust::only(testing::testAuthority().certificatePem());
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(WIFSIGNALED(runChild(folder_, unreachable, "error-segv")));
        if (round == 0) {
            pool.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        }
        CrashReporter reporter;
        ASSERT_TRUE(reporter.start(options(), {http::Session(io, configuration), &pool}));
        EXPECT_TRUE(reporter.crashed_last_run());
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 10));
        reporter.close(tavit::testing::kWaitLimit);
        // Both sent, and removed once answered: the next round's start sends only its own.
        EXPECT_EQ(envelopes_.envelopes().size(), 2U * (round + 1)) << "round " << round;
    }
    // A flush sends them while the client stays started (the add-in's, before its pools stop); the close
    // after it, which gives no time, has nothing left to send.
    ASSERT_TRUE(WIFSIGNALED(runChild(folder_, unreachable, "error-segv")));
    CrashReporter reporter;
    ASSERT_TRUE(reporter.start(options(), {http::Session(io, configuration), &pool}));
    EXPECT_TRUE(reporter.flush(tavit::testing::kWaitLimit));
    EXPECT_TRUE(reporter.is_started());
    EXPECT_EQ(envelopes_.envelopes().size(), 2U * (kRounds + 1));
    reporter.close(std::chrono::milliseconds(0));
    pool.close();
    EXPECT_TRUE(envelopes_.refusals().empty());
}

// The members a crash writes ahead of its time stamp and exception, serialised as one JSON object from
// the whole scope, as the client once did on every breadcrumb: what it keeps in pieces must read the same.
std::string wholeScopeMembers(const std::string& eventId, const std::vector<testing::CrashStep>& steps) {
    Scope scope;
    scope.set_tag("child", "yes");
    for (const auto& step : steps) {
        if (step.breadcrumb) {
            scope.add_breadcrumb(*step.breadcrumb, 100);
        } else {
            step.change(scope);
        }
    }
    nlohmann::json members{{"event_id", eventId}, {"level", "fatal"}, {"tags", scope.tags()}};
    members["platform"] = "native";
    members["environment"] = "test";
    members["release"] = "9.9.9";
    members["sdk"] = {{"name", kClientName}, {"version", kClientVersion}};
    nlohmann::json breadcrumbs = nlohmann::json::array();
    for (const auto& breadcrumb : scope.breadcrumbs()) {
        breadcrumbs.push_back(to_json(breadcrumb));
    }
    members["breadcrumbs"] = {{"values", std::move(breadcrumbs)}};
    const auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string text = dump(members);
    // The crash handler holds at most 256 KiB of members; beyond that the breadcrumbs give way.
    if (text.size() - 2 > 256 * 1024) {
        members.erase("breadcrumbs");
        text = dump(members);
    }
    return text.substr(1, text.size() - 2);
}

TEST_F(CrashTest, ACrashWritesTheScopeAsOneWholeSerialisationWould) {
    struct Case {
        const char* mode;
        std::size_t messageSize;
        int last;
        bool breadcrumbsWritten;
    };
    for (const Case& c : {Case{"sequence", 0, 3, true}, Case{"sequence-large", 4096, 90, false}}) {
        SCOPED_TRACE(c.mode);
        const int status = runChild(folder_, dsn(), c.mode);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::filesystem::path report;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("crash-") && entry.path().extension() == ".json") {
                report = entry.path();
            }
        }
        ASSERT_FALSE(report.empty());
        std::ifstream in(report, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        const std::string written = read.str();
        std::filesystem::remove(report);

        const std::string eventId = report.stem().string().substr(6);
        const std::string expected =
            "{" + wholeScopeMembers(eventId, testing::crashSequence(c.messageSize, c.last)) +
            ",\"timestamp\":";
        EXPECT_EQ(written.substr(0, expected.size()), expected);
        EXPECT_EQ(written.find("\"breadcrumbs\"") != std::string::npos, c.breadcrumbsWritten);
        EXPECT_TRUE(nlohmann::json::parse(written, nullptr, false).is_object());
    }
}

}  // namespace
}  // namespace tavit::platform::crash
