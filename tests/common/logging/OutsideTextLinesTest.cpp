// Every kind of outside text the code quotes in a log message, through a logger into the log file: each
// message is written, whatever its bytes, with what is not UTF-8 (and NUL) as U+FFFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "LoggingTestSupport.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/FileLogger.h"
#include "tavit/log/Logger.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"

namespace tavit::common::logging {
namespace {

using logmeta::Component;
using platform::log::Level;
using platform::log::Logger;
using platform::log::Metadata;
using platform::text::quote;

constexpr const char* kOutsideSubsystem = "com.tavit.tests.app";
const std::string kShownReplacement = "\xEF\xBF\xBD";

std::string utf16le(std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// 4,096 bytes of two-byte characters and the lead byte of one more: an answer stopped at its bound.
std::string cutAnswer() {
    std::string body;
    for (int i = 0; i < 2048; ++i) {
        body += "\xC3\xA9";
    }
    return body + "\xC3";
}

struct OutsideRow {
    const char* kind;
    // The message as its site builds it.
    std::string message;
    // Per-call metadata, as some sites attach what they quote.
    Metadata metadata;
    // What the file shows of the outside text (its first line for a message of several).
    std::string shows;
};

TEST(OutsideTextLinesTest, EveryKindOfOutsideTextIsWrittenAsTheSheetShowsIt) {
    logging::testing::useCentralEuropeanTime();
    const logging::testing::TemporaryFolder root;
    const std::string home = "/home/m\xFCller";  // a home folder named in ISO-8859-1
    const std::vector<OutsideRow> rows = {
        // The service's refusal, quoted whole by the install flow (app/flows).
        {"answer, ISO-8859-1",
         "Unable to download PPAM from service.\nResponse: Ung\xFCltig f\xFCr M\xFCller",
         {},
         "Response: Ung" + kShownReplacement + "ltig f" + kShownReplacement + "r M" + kShownReplacement +
             "ller"},
        {"answer, Windows-1252",
         "Unable to download PPAM from service.\nResponse: \x93Wartung\x94 \x80",
         {},
         "Response: " + kShownReplacement + "Wartung" + kShownReplacement + " " + kShownReplacement},
        {"answer, cut at its bound",
         "Unable to download PPAM from service.\nResponse: " + cutAnswer(),
         {},
         "Response: " + cutAnswer().substr(0, 4096) + kShownReplacement},
        {"answer, NUL bytes",
         "Unable to download PPAM from service.\nResponse: " + std::string("a\0b", 3),
         {},
         "Response: a" + kShownReplacement + "b"},
        {"answer, UTF-16LE",
         "Unable to download PPAM from service.\nResponse: " + utf16le(u"Error"),
         {},
         "Response: E" + kShownReplacement + "r" + kShownReplacement + "r" + kShownReplacement + "o" +
             kShownReplacement + "r" + kShownReplacement},
        // A service call's warning quotes the reader's reason, which quotes the answer (addin/services).
        {"answer, quoted by a reason",
         "Unable to fetch event 'e1': " + quote("The given data was not valid JSON. Unexpected at byte 0: '" +
                                                std::string(40, '\xE9') + "'"),
         {},
         "at byte 0: '" + kShownReplacement},
        // A file's text quoted by its reader's error (app/utils: the profiles' plist; the Office registry).
        {"file, a reader's error",
         "Error parsing plist: " + quote("bad token at line 3: '\xFF\xFE<'"),
         {},
         "bad token at line 3: '" + kShownReplacement + kShownReplacement + "<'"},
        {"file, a database's text",
         "Add-in path is not registered. Expression \xC0\xAF ERROR=no row",
         {},
         "Expression " + kShownReplacement + kShownReplacement + " ERROR"},
        // Paths, which are bytes (the staged update, a saved file, the telemetry file under the home folder).
        {"path",
         "Deleting the add-in's staged update at " + home + "/Library/update.zip.",
         {},
         "/home/m" + kShownReplacement + "ller/Library"},
        {"path, quoted",
         "Unable to save file to path '" + quote(home + "/Downloads/\xE4.pptx") + "'",
         {},
         "'/home/m" + kShownReplacement + "ller/Downloads/" + kShownReplacement + ".pptx'"},
        // The environment: a variable's value, and what it names (a folder under HOME).
        {"environment",
         "File telemetry destination initialized at " + home + "/.local/share/t.json.",
         {},
         "at /home/m" + kShownReplacement + "ller/"},
        // A page's or PowerPoint's text (a document's name, a slide's id) and metadata quoting one.
        {"a document's name",
         "Slideshow started for document " + quote(std::string("Pr\xE9sentation\0.pptx", 18)),
         {{"document", std::string("Pr\xE9sentation")}},
         "Pr" + kShownReplacement + "sentation"},
    };
    std::filesystem::path file;
    {
        auto fileLogger = std::make_shared<FileLogger>(Component::app, root.path(),
                                                       testing::workedExampleTime(), kOutsideSubsystem);
        file = fileLogger->fileURL();
        const LogFormatter formatter{std::make_shared<DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z"), true,
                                     false, Destination::file, [] { return testing::workedExampleTime(); }};
        const Logger log("Outside", std::make_shared<FileLogHandler>(Level::trace, Metadata{}, "Outside",
                                                                     fileLogger, formatter));
        for (const OutsideRow& row : rows) {
            log.error(row.message, row.metadata, platform::log::LogSite::named("quote"));
        }
    }
    const std::string written = testing::readFile(file);
    EXPECT_TRUE(platform::text::is_valid_utf8(written));
    EXPECT_EQ(written.find('\0'), std::string::npos);
    const std::vector<std::string> lines = testing::readLines(file);
    std::size_t line = 0;
    for (const OutsideRow& row : rows) {
        SCOPED_TRACE(row.kind);
        // One record per row, its message's own line ends kept.
        const std::string shown = platform::text::utf8_shown(row.message);
        const std::size_t ends = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n'));
        ASSERT_LT(line + ends, lines.size());
        EXPECT_TRUE(lines[line].starts_with("2026-12-12 21:42:33.120 +0100 ")) << lines[line];
        std::string record = lines[line];
        for (std::size_t more = 1; more <= ends; ++more) {
            record += "\n" + lines[line + more];
        }
        EXPECT_NE(record.find(shown.substr(0, shown.find('\n'))), std::string::npos) << record;
        EXPECT_NE(record.find(row.shows), std::string::npos) << record;
        line += ends + 1;
    }
    EXPECT_EQ(line, lines.size());
}

}  // namespace
}  // namespace tavit::common::logging
