/*
 * Checks the logger that writes lines to a file in the background: the file's name and mode,
 * appending, flushing, whole lines under many threads, and what is reported when opening or
 * writing fails. Lines are handed over with writeInBackground and reach the file later, so a test
 * reads the file only after flush() has finished or the logger has been destroyed, which waits for
 * pending lines. That is why many loggers here live in an inner block. A fixed start time makes
 * file names and time stamps predictable.
 */
#include "tavit/common/logging/FileLogger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include <set>
#include <thread>

#include "LoggingTestSupport.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/log/Logger.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/testing/Wait.h"

namespace tavit::common::logging {
namespace {

using logmeta::Component;
using platform::log::Level;
using platform::log::Logger;
using platform::log::Metadata;

// Not the add-in's: the error reports must take the subsystem they are given.
constexpr const char* kSubsystem = "com.tavit.tests.app";

class FileLoggerTest : public ::testing::Test {
  protected:
    // File names and time stamps use local time, so the zone has to be set before a logger is
    // made.
    void SetUp() override { testing::useCentralEuropeanTime(); }
    testing::TemporaryFolder root_;
};

TEST_F(FileLoggerTest, NamesTheFileAfterComponentAndStartAndMakesItPrivate) {
    // The component decides both the subfolder and the middle part of the file name; the start
    // time gives the rest, down to the second.
    const std::pair<Component, const char*> cases[] = {
        {Component::addin, "powerpoint-addin/com.tavit.tfm__powerpoint_addin__2026_12_12__21_42_33.log"},
        {Component::app, "app/com.tavit.tfm__app__2026_12_12__21_42_33.log"},
    };
    for (const auto& [component, relative] : cases) {
        SCOPED_TRACE(relative);
        const FileLogger logger(component, root_.path(), testing::workedExampleTime(), kSubsystem);
        EXPECT_EQ(logger.fileURL(), root_.path() / relative);
        EXPECT_TRUE(logger.hasFileHandle());
        struct stat attributes {};
        ASSERT_EQ(::stat(logger.fileURL().c_str(), &attributes), 0);
        EXPECT_TRUE(S_ISREG(attributes.st_mode));
        // The mask 07777 also keeps the set-user, set-group and sticky bits, so the mode has to be
        // exactly 0600 with none of them set.
        EXPECT_EQ(attributes.st_mode & 07777, 0600U);
    }
}

TEST_F(FileLoggerTest, AppendsToTheFileOfARestartWithinTheSameSecond) {
    std::filesystem::path file;
    for (const char* line : {"first run", "second run"}) {
        // Lives for one pass, so its line is written before the next logger opens the same path.
        // Both get the same start time and so the same name; opening with truncation would lose
        // "first run".
        FileLogger logger(Component::addin, root_.path(), testing::workedExampleTime(), kSubsystem);
        logger.writeInBackground(line);
        file = logger.fileURL();
    }
    EXPECT_EQ(testing::readLines(file), (std::vector<std::string>{"first run", "second run"}));
}

// Takes the shared pointer by value, so the coroutine's frame keeps the logger alive across the
// suspension. The flag is a plain pointer and has to outlive the task.
platform::async::Task<void> flushThenMark(std::shared_ptr<FileLogger> logger, bool* flushed) {
    co_await logger->flush();
    *flushed = true;
}

TEST_F(FileLoggerTest, FlushContinuesOnceEveryLineHandedOverIsInTheFile) {
    auto logger =
        std::make_shared<FileLogger>(Component::app, root_.path(), testing::workedExampleTime(), kSubsystem);
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back("line " + std::to_string(i));
        logger->writeInBackground(expected.back());
    }
    platform::async::ManualMainLoop loop;
    platform::async::AsyncScope scope("flush test");
    bool flushed = false;
    scope.spawn(loop, flushThenMark(logger, &flushed));
    tavit::testing::waitUntil(loop, [&] { return flushed; });
    // Read while the logger lives: its destructor would wait for the lines anyway.
    auto lines = testing::readLines(logger->fileURL());
    // Sorting both sides asks for every line exactly once, without asking for an order.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    loop.close();
    scope.close();
}

TEST_F(FileLoggerTest, KeepsLinesWholeUnderEightWriterThreads) {
    constexpr int kWriters = 8;
    constexpr int kLinesEach = 80;
    std::filesystem::path file;
    {
        // This block holds the owners of the logger, so leaving it destroys the logger and the
        // file is complete when it is read below.
        auto fileLogger = std::make_shared<FileLogger>(Component::app, root_.path(),
                                                       testing::workedExampleTime(), kSubsystem);
        file = fileLogger->fileURL();
        // The fixed clock gives every line the same time stamp, so one prefix can be compared with
        // them all.
        const LogFormatter formatter{std::make_shared<DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z"), true,
                                     false, Destination::file, [] { return testing::workedExampleTime(); }};
        const Logger log("Writers", std::make_shared<FileLogHandler>(Level::trace, Metadata{}, "Writers",
                                                                     fileLogger, formatter));
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            // The threads borrow log by reference, so they have to be joined before the block
            // ends.
            writers.emplace_back([&log, w] {
                for (int n = 0; n < kLinesEach; ++n) {
                    // Each writer pads with its own letter, 0 with 'a' up to 7 with 'h', so a
                    // piece of another writer's line inside this one would show.
                    log.info("writer " + std::to_string(w) + " line " + std::to_string(n) + " " +
                                 std::string(200, static_cast<char>('a' + w)),
                             {}, platform::log::LogSite::named("write"));
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    const auto lines = testing::readLines(file);
    // 8 writers with 80 lines each make 640; a lost or split line changes the count.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLinesEach));
    std::set<std::string> seen;
    const std::string prefix = "2026-12-12 21:42:33.120 +0100 \U0001F7E2[INFO ] [FileLoggerTest.write():";
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
        const std::size_t at = line.find("]  writer ");
        ASSERT_NE(at, std::string::npos) << line;
        // "]  writer " is 10 characters long, so the writer's number stands at offset 10. Reading
        // one digit is enough while there are at most ten writers.
        const int w = line[at + 10] - '0';
        // The last 201 characters are the 200 padding letters and the space with which the file
        // format ends a line without metadata.
        EXPECT_EQ(line.substr(line.size() - 201), std::string(200, static_cast<char>('a' + w)) + " ") << line;
        seen.insert(line.substr(at));
    }
    // Writer and line number make each text unique, so equal sizes mean that no line was written
    // twice.
    EXPECT_EQ(seen.size(), lines.size());
}

// Writes one line with a file size limit of zero; exits 0 when exactly the expected error was reported.
[[noreturn]] void writeOverTheSizeLimit(const std::filesystem::path& root, const std::string& message) {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which is
    // the error to be reported.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    // Has to be in place before the logger is made, so that no record is missed.
    platform::oslog::ScopedOsLogCapture capture;
    {
        // Destroyed at the end of the block, which waits for the failed write; only then are the
        // records complete.
        FileLogger logger(Component::app, root, testing::workedExampleTime(), kSubsystem);
        // Creating an empty file is still possible under the limit. Exit code 2 tells a failed
        // opening from a wrong report, which gives 1.
        if (!logger.hasFileHandle())
            std::_Exit(2);
        logger.writeInBackground("lost");
    }
    const auto records = capture.sink().Records();
    // Counting the records as well rules out a second report under another category.
    const bool reported = capture.sink().Messages("FileLogger") == std::vector<std::string>{message} &&
                          records.size() == 1 && records[0].type == platform::oslog::OsLogType::Error &&
                          records[0].subsystem == kSubsystem;
    // _Exit skips static destructors and exit handlers, which belong to the test program and not
    // to this child.
    std::_Exit(reported ? 0 : 1);
}

TEST_F(FileLoggerTest, ReportsAFailedWriteWithThePathAndTheError) {
    // In a child, so that the size limit ends with it.
    const auto file =
        root_.path() / "app" / FileLogger::fileName(Component::app, testing::workedExampleTime());
    const std::string message =
        "Failed to write log message to file '" + file.string() + "':. File too large";
    EXPECT_EXIT(writeOverTheSizeLimit(root_.path(), message), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileLoggerTest, RefusesAnythingButARegularFileAtItsPath) {
    const auto folder = root_.path() / "app";
    std::filesystem::create_directories(folder);
    const auto file = folder / FileLogger::fileName(Component::app, testing::workedExampleTime());
    const auto target = root_.path() / "elsewhere";
    // Starts empty, so a line written through the link would show in its size.
    std::ofstream(target).close();

    struct Case {
        const char* name;
        std::function<int()> make;  // makes the thing at the path; returns a descriptor to close, or -1
        std::string error;
    };
    const Case cases[] = {
        {"link",
         [&] {
             std::filesystem::create_symlink(target, file);
             return -1;
         },
         "Too many levels of symbolic links"},
        // With a reader waiting, opening would succeed and lines would go into the pipe.
        {"fifo",
         [&] {
             ::mkfifo(file.c_str(), 0600);
             // O_NONBLOCK lets the read end open at once, without waiting for a writer.
             return ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
         },
         "Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left at the path. A link is removed itself, not its target;
        // in the first row there is nothing to remove.
        std::filesystem::remove(file);
        const int reader = c.make();
        ::testing::internal::CaptureStdout();
        {
            FileLogger logger(Component::app, root_.path(), testing::workedExampleTime(), kSubsystem);
            EXPECT_FALSE(logger.hasFileHandle());
            logger.writeInBackground("not for this file");
        }
        // The first message comes from making the logger, the second from the one line handed to
        // it.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\U0001F534[ERROR]: Failed to create file handle for log file at '" + file.string() +
                      "': " + c.error +
                      "\n\U0001F534[ERROR]: Unable to write to log file - file handle is nil\n");
        EXPECT_EQ(std::filesystem::file_size(target), 0U);
        if (reader >= 0)
            ::close(reader);
    }
}

// The link is the folder and not the last part of the path, so a check on the file name alone
// would let the log be created in "elsewhere".
TEST_F(FileLoggerTest, RefusesALinkedFolderAsItRefusesALinkedFile) {
    const auto elsewhere = root_.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, root_.path() / "app");
    const auto file =
        root_.path() / "app" / FileLogger::fileName(Component::app, testing::workedExampleTime());
    ::testing::internal::CaptureStdout();
    {
        FileLogger logger(Component::app, root_.path(), testing::workedExampleTime(), kSubsystem);
        EXPECT_FALSE(logger.hasFileHandle());
        logger.writeInBackground("not for this folder");
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Only the start is compared, which leaves the system's error text open.
    EXPECT_TRUE(printed.starts_with("\U0001F534[ERROR]: Failed to create file handle for log file at '" +
                                    file.string() + "': "))
        << printed;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A line is never refused for its bytes: what is not UTF-8, and NUL, is written as U+FFFD, on standard
// output as in the file.
TEST_F(FileLoggerTest, WritesEveryLineWhateverItsBytes) {
    const std::string r = "\xEF\xBF\xBD";
    // A broken lead byte is replaced alone, so the "(" after it survives. The three bytes of a
    // surrogate give three marks, while a character cut off at the end gives one for its three
    // bytes. The NUL line passes its length, 12, because a plain literal would end at the NUL.
    const std::pair<std::string, std::string> lines[] = {
        {"caf\xC3\xA9 \U0001F7E2", "caf\xC3\xA9 \U0001F7E2"},
        {"broken \xC3(", "broken " + r + "("},
        {"surrogate \xED\xA0\x80", "surrogate " + r + r + r},
        {std::string("nul \0 inside", 12), "nul " + r + " inside"},
        {"cut \xF0\x9F\x98", "cut " + r},
    };
    std::filesystem::path file;
    ::testing::internal::CaptureStdout();
    {
        FileLogger logger(Component::app, root_.path(), testing::workedExampleTime(), kSubsystem);
        file = logger.fileURL();
        for (const auto& [line, shown] : lines) {
            logger.writeInBackground(line);
            // The same line goes a second time through a buffer marked for the console. The file
            // is expected to hold one copy, so this one reaches standard output only.
            FileLogger::LineBuffer console = logger.lineBuffer();
            console->value.toConsole = true;
            console->value.text = line;
            logger.writeInBackground(std::move(console));
        }
    }
    std::vector<std::string> expected;
    std::string printed;
    for (const auto& [line, shown] : lines) {
        expected.push_back(shown);
        printed += shown + "\n";
    }
    // Read after the logger is gone, so the console lines have been printed too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
    EXPECT_EQ(testing::readLines(file), expected);
}

}  // namespace
}  // namespace tavit::common::logging
