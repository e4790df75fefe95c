/*
 * Appends telemetry envelopes as readable text records to a log file whose path is fixed when the
 * destination is constructed. Each write encodes the envelope first, then opens the file, locks
 * it, adds header, JSON and a blank line, syncs and closes. The helpers report trouble by throwing
 * WriteFailure, which append() turns into a line on standard output and the answer false. Writes
 * share only the path and the constant encoders; a descriptor and a file lock of their own keep
 * simultaneous records from mixing.
 */
#include "tavit/common/telemetry/FileTelemetryDestination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "tavit/common/logging/LoggingSetup.h"
#include "tavit/common/records/DateHelpers.h"
#include "tavit/log/WholeLines.h"

#include "tavit/url/Url.h"

namespace tavit::common::telemetry {

namespace {

// Why one write failed; the message ends up on standard output.
struct WriteFailure {
    std::string description;
};

// Taking the error as a parameter copies errno before building the message can change it.
[[noreturn]] void fail(int error) {
    throw WriteFailure{std::error_code(error, std::generic_category()).message()};
}

// "file:///home/x/Library/Logs/..." with the bytes a URL path cannot hold percent-escaped.
std::string fileUrlText(const std::filesystem::path& path) {
    // The error_code overload reports a failure instead of throwing, and the path is then used as
    // given. The predicate names the bytes that stay: "/" is among them, so folders remain
    // separated, while a space becomes %20.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::string text = "file://";
    text += platform::url::percent_encode((error ? path : absolute).string(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    });
    return text;
}

void writeAll(int file, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write() may take fewer bytes than offered: if 60 of 100 are taken, data moves on by 60 and
    // the loop offers the remaining 40. An interrupted call has written nothing and is repeated.
    while (left > 0) {
        const ssize_t written = ::write(file, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Appends to the file, making it when missing. Owner only: the records name the computer and the user.
int openForAppending(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        // O_APPEND places each write at the current end, even after another process has extended
        // the file. The mode 0600 counts only on creation; an existing file keeps its permissions.
        descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Owns the descriptor of one write; closing it also releases the lock. The file is opened once per
// record: only a missing folder, which the open reports, costs a second try.
class OpenFile {
  public:
    explicit OpenFile(const std::filesystem::path& path) : descriptor_(openForAppending(path)) {
        if (descriptor_ < 0 && errno == ENOENT) {
            std::error_code error;
            std::filesystem::create_directories(path.parent_path(), error);
            if (error)
                throw WriteFailure{error.message()};
            descriptor_ = openForAppending(path);
        }
        // Reached after the first or the second attempt. Throwing here skips the destructor, which
        // loses nothing because no descriptor is held.
        if (descriptor_ < 0)
            fail(errno);
    }
    // A copy would close the same descriptor number twice, possibly hitting a file opened in
    // between.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    int descriptor() const { return descriptor_; }

    // Blocks until the lock is granted. A flock belongs to the opened file, not to the process, so
    // two threads that each opened the file exclude one another just as two processes do.
    void lock() const {
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR)
                fail(errno);
        }
    }

    // The member is set to -1 before closing, so the destructor does not close again even when
    // this throws.
    void close() {
        const int descriptor = std::exchange(descriptor_, -1);
        if (::close(descriptor) != 0)
            fail(errno);
    }

  private:
    int descriptor_;
};

}  // namespace

std::string telemetryRecordTime(std::chrono::system_clock::time_point time) {
    // The remainder within the second: 1700000000042 ms gives 42, printed below as ".042 ".
    const auto milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count() % 1000;
    const std::time_t seconds =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count());
    // localtime_r alone need not notice a changed TZ.
    ::tzset();
    std::tm local{};
    // A time that cannot be broken down gives an empty text; the record is still written, without
    // its time.
    if (::localtime_r(&seconds, &local) == nullptr)
        return {};
    char date[32];
    char zone[16];
    const std::size_t dateLength = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    const std::size_t zoneLength = std::strftime(zone, sizeof zone, "%z", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d ", static_cast<int>(milliseconds));
    return std::string(date, dateLength) + fraction + std::string(zone, zoneLength);
}

std::string FileTelemetryDestination::fileName(logmeta::Component component,
                                               std::chrono::system_clock::time_point made) {
    std::string name(logmeta::rawValue(component));
    // Hyphens become underscores, so "a-b" enters the file name as "a_b".
    for (char& c : name) {
        if (c == '-')
            c = '_';
    }
    return "com.tavit.tfm__" + name + "__telemetry__" + logFileTimestamp(made) + ".log";
}

// An empty logsRoot selects the default root. The file name takes the time of construction, so all
// writes of one destination go to the same file, which is opened only when something is written.
// The two encoders differ only in how they treat keys.
FileTelemetryDestination::FileTelemetryDestination(logmeta::Component component,
                                                   std::filesystem::path logsRoot)
    : log_("FileTelemetryDestination"),
      fileUrl_(logging::LoggingSetup::componentFolder(
                   logsRoot.empty() ? logging::LoggingSetup::logsRootDirectory() : logsRoot, component) /
               fileName(component, std::chrono::system_clock::now())),
      jsonEncoder_(std::make_shared<const JSONWriter>(
          JSONWriter{true, true, JSONWriter::KeyEncoding::useDefaultKeys})),
      jsonSnakeEncoder_(std::make_shared<const JSONWriter>(
          JSONWriter{true, true, JSONWriter::KeyEncoding::convertToSnakeCase})) {
    log_.debug([&] { return "File telemetry destination initialized at " + fileUrl_.string() + "."; });
}

// append() runs to its end inside the task without suspending, so waiting for the lock and the
// disk holds up the executing thread.
platform::async::Task<bool> FileTelemetryDestination::write(AnyTelemetryWritable envelope,
                                                            bool convertKeysToSnakeCase) const {
    co_return append(envelope, convertKeysToSnakeCase);
}

bool FileTelemetryDestination::append(const AnyTelemetryWritable& envelope,
                                      bool convertKeysToSnakeCase) const {
    const JSONWriter& encoder = convertKeysToSnakeCase ? *jsonSnakeEncoder_ : *jsonEncoder_;
    // The time is taken before the lock, so with several writers a record may stand after one
    // bearing a later time.
    const std::string header =
        telemetryRecordTime(std::chrono::system_clock::now()) + " [" + envelope.event + "]\n";
    try {
        std::string json;
        // Encoding comes before opening, so an envelope that cannot be encoded leaves the file
        // untouched. Its exception is changed into a WriteFailure to end in the same handler as
        // the file errors.
        try {
            json = encoder.encode(envelope);
        } catch (const std::exception& error) {
            throw WriteFailure{error.what()};
        }

        // From here on, leaving the block by an exception closes the descriptor and thereby
        // releases the lock.
        OpenFile file(fileUrl_);
        file.lock();
        writeAll(file.descriptor(), header);
        writeAll(file.descriptor(), json);
        writeAll(file.descriptor(), "\n\n");
        // The answer is true only once the system has reported the data as flushed. The explicit
        // close that follows lets its error count as a failure too; the destructor would drop it.
        if (::fsync(file.descriptor()) != 0)
            fail(errno);
        file.close();
        return true;
    } catch (const WriteFailure& failure) {
        const std::string line = "\"Telemetry File Destination could not write to file " +
                                 fileUrlText(fileUrl_) + ". Error: " + failure.description + "\"\n";
        platform::log::write_whole_lines(stdout, line);
        return false;
    }
}

}  // namespace tavit::common::telemetry
