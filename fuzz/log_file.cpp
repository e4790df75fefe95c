// The log file: arbitrary bytes as a log message, through a logger and its file handler into the file. The
// record is always written: one line per line of the message, valid UTF-8 without NUL or another control
// character than the tab and the line breaks, holding the message as shown (what is not UTF-8, and those
// control characters, as U+FFFD).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "tavit/common/logging/FileLogHandler.h"
#include "tavit/common/logging/FileLogger.h"
#include "tavit/log/Logger.h"
#include "tavit/text/Codec.h"

namespace {

using namespace tavit::common::logging;
using tavit::platform::log::Level;
using tavit::platform::log::Metadata;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    std::filesystem::path file;
    {
        // Its destructor waits for the line.
        auto fileLogger = std::make_shared<FileLogger>(tavit::common::logmeta::Component::app,
                                                       tavit::fuzz::scratchFolder(), start, "com.tavit.fuzz");
        file = fileLogger->fileURL();
        std::filesystem::resize_file(file, 0);
        const LogFormatter formatter{std::make_shared<const DateFormatter>("yyyy-MM-dd HH:mm:ss.SSS Z"), true,
                                     false, Destination::file, [start] { return start; }};
        const tavit::platform::log::Logger log(
            "Fuzz",
            std::make_shared<FileLogHandler>(Level::trace, Metadata{}, "Fuzz", fileLogger, formatter));
        log.error(message, {{"quoted", message.substr(0, 16)}});
    }
    const std::string written = contentOf(file);
    const std::string shown = tavit::platform::text::utf8_shown(message);
    FUZZ_CHECK(!written.empty() && written.back() == '\n', "the record was not written whole");
    FUZZ_CHECK(tavit::platform::text::is_valid_utf8(written), "the file holds bytes that are not UTF-8");
    FUZZ_CHECK(written.find('\0') == std::string::npos, "the file holds a NUL");
    // Valid UTF-8 by now: a C1 control is C2 80..9F; NEL (C2 85) is a line break.
    bool controls = false;
    for (std::size_t at = 0; at < written.size(); ++at) {
        const auto byte = static_cast<unsigned char>(written[at]);
        const auto next = at + 1 < written.size() ? static_cast<unsigned char>(written[at + 1]) : 0;
        controls = controls || (byte < 0x20 && !(byte == '\t' || (byte >= '\n' && byte <= '\r'))) ||
                   byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F && next != 0x85);
    }
    FUZZ_CHECK(!controls, "the file holds a control character other than the tab and the line breaks");
    FUZZ_CHECK(written.find(shown) != std::string::npos, "the line does not show the message");
    FUZZ_CHECK(std::count(written.begin(), written.end(), '\n') ==
                   std::count(shown.begin(), shown.end(), '\n') +
                       std::count(message.begin(), message.begin() + std::min<std::size_t>(16, size), '\n') +
                       1,
               "the record is not one line per line of its message");
    return 0;
}
