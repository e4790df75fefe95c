// Every place the app prints a service's answer, fed the same hostile bodies: the console, the OS log, the
// log file, the crash reporter and the log service (through one logging set-up's handlers), the silent run's
// line on standard output, and the details sheet's box and copy. Each shows the answer alike: valid UTF-8,
// no NUL, no control character of the answer's (its tabs and line breaks kept), what cannot be shown as
// U+FFFD. The silent run's own colours stay around its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/app/shell/AppState.h"
#include "tavit/app/shell/SilentRun.h"
#include "tavit/app/ui/ErrorDetailSheetView.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/crashreport/SentryInit.h"
#include "tavit/common/crashreport/SentryLogHandler.h"
#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/logging/NewRelicLogHandler.h"
#include "tavit/crash/CrashReporter.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/Logger.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/testing/Wait.h"
#include "tavit/text/Codec.h"

namespace tavit::app::ui {
namespace {

using namespace std::string_literals;
using platform::log::Level;

const std::string kReplacement = "\xEF\xBF\xBD";
constexpr const char* kYellow = "\x1b[0;33m";
constexpr const char* kReset = "\x1b[0;0m";
// Holds a line break of its own, which has to survive in every printer along with those of the
// answer.
constexpr const char* kRefused = "Unable to download PPAM from service.\nResponse: ";

// Copies the code units in memory order, which is little-endian on the Macs the app runs on. The
// length is passed explicitly, so the zero bytes stay in: "Error" becomes ten bytes.
std::string utf16le(std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// A control character other than the tab and the line breaks, in valid UTF-8: C0 but TAB, LF, VT, FF and CR;
// DEL; C1 but NEL.
bool holdsControlCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // At the last byte there is no next one; 0 stands in, which can never complete a C1
        // character.
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        // ESC (0x1B) is below 0x20 and above '\r', so it counts, while VT (0x0B) lies between '\n'
        // and '\r' and passes. C1 characters take two bytes in UTF-8: C2 9B counts, C2 85 is NEL
        // and passes, and C2 A9 lies beyond the range. Looking for C2 is sound because in valid
        // UTF-8 it only ever starts a character.
        if ((byte < 0x20 && byte != '\t' && (byte < '\n' || byte > '\r')) || byte == 0x7F ||
            (byte == 0xC2 && next >= 0x80 && next <= 0x9F && next != 0x85)) {
            return true;
        }
    }
    return false;
}

bool validUtf8(std::string_view text) {
    return platform::text::is_valid_utf8(text);
}

// Takes the logger by value, so the coroutine owns a reference while it is suspended. The flag is
// a bare pointer and must outlive the task, which is why the caller waits for it before leaving
// the scope.
platform::async::Task<void> flushFileLogger(std::shared_ptr<common::logging::FileLogger> logger, bool* done) {
    co_await logger->flush();
    *done = true;
}

// Reads in binary, so sizes taken from the result are byte offsets in the file. A file that cannot
// be opened gives an empty string.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The body and the expected text are std::string because some bodies hold NUL bytes, at which a C
// string would end.
struct Row {
    const char* name;
    // The service's answer, as the install flow quotes it.
    std::string body;
    // How every printer shows it.
    std::string shown;
};

// Two loops keep the work apart: tests turn loop_ for the logger, the silent run and the sheet,
// while the crash reporter's requests wait on sendLoop_. The reporter is declared last and so
// released before the I/O thread and the loop it was started with.
class OutsideTextPrintersTest : public ::testing::Test {
  protected:
    OutsideTextPrintersTest() {
        // mkdtemp() writes the chosen name over the X characters, so it needs a writable array and
        // not a string literal.
        char pattern[] = "/tmp/tavit-printers-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~OutsideTextPrintersTest() override {
        loop_.close();
        scope_.close();
        // Its sends, never turned, end with the loop they wait on.
        sendLoop_.close();
        reporter_->close(std::chrono::milliseconds(0));
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The crash reporter started towards an address nothing answers: its scope keeps the breadcrumbs, and
    // nothing is sent while the loop its requests run on is not turned.
    void startReporter() {
        common::crashreport::SentryInit init;
        init.configure("https://1d7f0c9e2a5b3d8c6e4f1a0b9c7d5e23@127.0.0.1:9/7",
                       common::environment::Environment::stage, "instance");
        // A fixed value keeps the reporter's behaviour the same from run to run.
        init.options.random = [] { return 0.0; };
        init.options.database_path = folder_ / "crash";
        init.options.enable_crash_handler = false;
        // A fatal assertion returns from the function it stands in, so this helper has to return
        // void.
        ASSERT_TRUE(reporter_->start(init.options, {platform::http::Session(io_), &sendLoop_}));
    }

    std::filesystem::path folder_;
    platform::async::ManualMainLoop loop_;
    platform::async::ManualMainLoop sendLoop_;
    platform::async::AsyncScope scope_{"printers"};
    platform::http::IoThread io_;
    std::shared_ptr<platform::crash::CrashReporter> reporter_ =
        std::make_shared<platform::crash::CrashReporter>();
};

// Sends each body through all the printers, collects what they show, and holds them to the same
// three checks. The log handlers come first, then the silent run, then the details sheet; the
// comparison waits until all nine texts are there.
TEST_F(OutsideTextPrintersTest, EveryPrinterShowsAServicesAnswerAlikeWhateverItsBytes) {
    const std::string& r = kReplacement;
    startReporter();
    std::string cut;
    // 2047 characters of two bytes make 4094 bytes. The row below adds one whole character and a
    // lone lead byte, 4097 in all, and only that last byte should turn into a replacement.
    for (int i = 0; i < 2047; ++i) {
        cut += "\xC3\xA9";
    }
    // Each byte that cannot be shown gives one replacement, but a C1 character, two bytes long,
    // also gives just one. Of an escape sequence only ESC is replaced, so "[2J" stays as harmless
    // text. The s suffix keeps the NUL bytes in the literal, and the C1 literal is split after
    // \x9B because the digit after it would otherwise be read as part of the hex escape.
    const std::vector<Row> rows = {
        {"ISO-8859-1", "Ung\xFCltige Anfrage f\xFCr M\xFCller",
         "Ung" + r + "ltige Anfrage f" + r + "r M" + r + "ller"},
        {"NUL bytes", "code\0 42\0 down"s, "code" + r + " 42" + r + " down"},
        {"UTF-16LE", utf16le(u"Error"), "E" + r + "r" + r + "r" + r + "o" + r + "r" + r},
        {"UTF-8 cut at 4 KiB inside a character", cut + "\xC3\xA9\xC3", cut + "\xC3\xA9" + r},
        {"escape sequences, bell, backspace, DEL",
         "\x1B[2J\x1B[1;31mred\x1B]0;owned\x07 back\x08 del\x7F end",
         r + "[2J" + r + "[1;31mred" + r + "]0;owned" + r + " back" + r + " del" + r + " end"},
        {"C1 controls, tabs and line breaks",
         "csi \xC2\x9B"
         "2J osc \xC2\x9D\tcol\r\nnext\xC2\x85line",
         "csi " + r + "2J osc " + r + "\tcol\r\nnext\xC2\x85line"},
    };

    common::logging::LoggingStartValues values;
    values.environment = common::environment::Environment::stage;
    values.instanceId = "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90";
    values.component = common::logmeta::Component::app;
    common::logging::LoggingSetup::Options options;
    options.logsRootDirectory = folder_ / "logs";
    // Connects the logging set-up to the reporter, so that an error logged below can be read back
    // as a breadcrumb.
    options.services.crashReport = common::crashreport::SentryLogHandler::maker(reporter_);
    const common::logging::LoggingSetup setup(values, std::move(options));
    const auto log =
        std::make_shared<const platform::log::Logger>("InstallFlow", setup.makeLogHandler("InstallFlow"));
    // Stands apart from the set-up: the test asks it for the finished entry directly instead of
    // logging through it.
    const common::logging::NewRelicLogHandler logService(Level::debug, {}, "InstallFlow", nullptr);
    const std::filesystem::path file = setup.fileLogger()->fileURL();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = kRefused + row.body;
        const std::string shown = kRefused + row.shown;
        // Checks the table itself first: an expected text that broke the rules would make the
        // comparisons below meaningless.
        ASSERT_TRUE(validUtf8(shown));
        ASSERT_FALSE(holdsControlCharacter(shown));
        // All rows write to the same log file, so its size before logging marks where this row's
        // text begins.
        const std::size_t fileBefore = contentsOf(file).size();

        // Made anew for each row, so its records hold only what this row logs.
        platform::oslog::ScopedOsLogCapture osLog;
        ::testing::internal::CaptureStdout();
        log->error(message + " ERROR=The service refused the request.");
        bool flushed = false;
        scope_.spawn(loop_, flushFileLogger(setup.fileLogger(), &flushed));
        // Turns the loop until the flush is done; reading the file earlier could miss the record.
        tavit::testing::waitUntil(loop_, [&] { return flushed; });
        const std::string console = ::testing::internal::GetCapturedStdout();
        const std::string written = contentsOf(file).substr(fileBefore);
        ASSERT_EQ(osLog.sink().Records().size(), 1u);
        // Taken before the silent run starts, since that is given the same logger and might add
        // records.
        const std::string journal = osLog.sink().Records()[0].message;
        // The scope keeps the breadcrumbs of earlier rows, so the newest one is this row's.
        const std::string breadcrumb = reporter_->scope().breadcrumbs().back().message;
        const std::string entry =
            logService
                .makeEntry({Level::error, message, {}, "InstallFlow.cpp", "downloadAddin()", 1},
                           std::chrono::system_clock::now())
                .message;

        // The silent run's line, in its own colours.
        shell::AppState state(nullptr, shell::AppState::loadingView());
        std::ostringstream out;
        // The exit callback does nothing, so the silent run cannot end the test process, and its
        // output goes to a local stream. The subscription is held in a variable until the row
        // ends.
        auto subscription =
            shell::observeSilently(state, log, loop_, scope_, {.writeOut = {}, .exit = [](int) {}}, out);
        state.setActiveView(shell::AppState::Error{"Tavit cannot be installed", "Please contact support.",
                                                   message + " ERROR: The service refused the request.",
                                                   std::nullopt});
        loop_.run_until_idle();
        const std::string printed = out.str();
        // Cuts from the coloured "error(" onwards, so anything printed before the error state does
        // not count.
        const std::string errorLine = printed.substr(printed.find(std::string(kYellow) + "error("));

        // The details sheet's box and its copy.
        view::RecordingPasteboard* copied = nullptr;
        auto pasteboard = std::make_shared<view::RecordingPasteboard>();
        copied = pasteboard.get();
        const auto sheet = ErrorDetailSheetView::make(message, 8, "Copy to clipboard",
                                                      {.dismiss = [] {},
                                                       .ui = {loop_, scope_, loop_.clock()},
                                                       .texts = Texts::english(),
                                                       .pasteboard = pasteboard});
        // Looks the box up by its identifier, because the sheet holds other views as well.
        const auto box =
            std::dynamic_pointer_cast<view::TextView>(view::find_first(sheet, [](const view::View& v) {
                return v.identifier() == ErrorDetailSheetView::kTextIdentifier;
            }));
        ASSERT_TRUE(box);
        const auto copy =
            std::dynamic_pointer_cast<view::ButtonView>(view::find_first(sheet, [](const view::View& v) {
                return v.identifier() == ErrorDetailSheetView::kCopyButtonIdentifier;
            }));
        ASSERT_TRUE(copy);
        copy->tap();
        // Exactly one write for one tap, and it is there without a turn of the loop.
        ASSERT_EQ(copied->writes().size(), 1u);

        // The silent run's own colours contain ESC and would fail the control character check, so
        // they are cut off: 7 characters in front, then 6 for the reset and 1 for the line break
        // at the end. All other texts are taken whole.
        const std::pair<const char*, std::string> printers[] = {
            {"console", console},
            {"OS log", journal},
            {"log file", written},
            {"crash report", breadcrumb},
            {"log service", entry},
            {"silent run", errorLine.substr(std::string_view(kYellow).size(),
                                            errorLine.size() - std::string_view(kYellow).size() -
                                                std::string_view(kReset).size() - 1)},
            {"details sheet", box->text()},
            {"clipboard", copied->writes().back()},
        };
        for (const auto& [printer, text] : printers) {
            SCOPED_TRACE(printer);
            // Searches instead of comparing, because the printers add their own text around the
            // message, such as the " ERROR=" part logged above.
            EXPECT_NE(text.find(shown), std::string::npos) << text;
            EXPECT_TRUE(validUtf8(text));
            EXPECT_FALSE(holdsControlCharacter(text)) << text;
        }
        // Compares the whole line, with the colours and the final line break back in place, so
        // that cleaning the answer does not also remove the silent run's own escapes.
        EXPECT_EQ(errorLine, std::string(kYellow) +
                                 "error(title: \"Tavit cannot be installed\", suggestion: "
                                 "\"Please contact support.\", details: \"" +
                                 shown + " ERROR: The service refused the request.\", actionButton: nil)" +
                                 kReset + "\n");
        // Runs whatever the row left on the loop while the state, the stream and the sheet it may
        // refer to still exist.
        loop_.run_until_idle();
    }
}

}  // namespace
}  // namespace tavit::app::ui
