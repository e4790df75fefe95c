#include "tavit/common/logging/FileLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "tavit/async/SequenceCheck.h"
#include "tavit/common/records/DateHelpers.h"
#include "tavit/log/WholeLines.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/text/Codec.h"

namespace tavit::common::logging {

namespace {

std::string describeErrno(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string FileLogger::fileName(logmeta::Component component, std::chrono::system_clock::time_point start) {
    std::string name(logmeta::rawValue(component));
    for (char& c : name) {
        if (c == '-') {
            c = '_';
        }
    }
    return "com.tavit.tfm__" + name + "__" + logFileTimestamp(start) + ".log";
}

FileLogger::FileLogger(logmeta::Component component, const std::filesystem::path& logsRoot,
                       std::chrono::system_clock::time_point start, std::string osLogSubsystem,
                       platform::async::Executor* background)
    : errorLog_(std::move(osLogSubsystem), "FileLogger"),
      fileURL_(logsRoot / std::string(logmeta::rawValue(component)) / fileName(component, start)),
      ownPool_(background ? nullptr
                          : std::make_unique<platform::async::ThreadPool>(
                                "FileLogger", 1, platform::async::Priority::background)),
      background_(background ? *background : *ownPool_),
      strand_(background_, "FileLogger"),
      scope_("FileLogger") {
    std::error_code error;
    std::filesystem::create_directories(fileURL_.parent_path(), error);
    if (error) {
        reportError("Failed to create log directory: " + error.message());
    }

    // The logs' folder and the component's folder are opened without following a link, and the file
    // inside the latter: a link at any of the three would redirect the lines elsewhere.
    const std::filesystem::path folderPath = fileURL_.parent_path();
    const int root =
        ::open(folderPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int folder = root >= 0 ? ::openat(root, folderPath.filename().c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                 : -1;
    int error_number = errno;
    if (root >= 0) {
        ::close(root);
    }
    const std::string name = fileURL_.filename().string();
    struct stat existing {};
    if (folder >= 0 && ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
        // Owner read and write only; the outcome is looked at when the file is opened below.
        const int created = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created >= 0) {
            ::close(created);
        }
    }

    // Appending keeps every line at the end, also after a restart within the same second. Whatever else
    // sits at the path is refused: a link would redirect the lines elsewhere, and a FIFO or device would
    // block the set-up (hence the non-blocking open, checked before anything is written).
    if (folder >= 0) {
        fileHandle_ =
            ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        error_number = errno;
        ::close(folder);
    }
    struct stat opened {};
    if (fileHandle_ >= 0 && (::fstat(fileHandle_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        error_number = EINVAL;
        ::close(fileHandle_);
        fileHandle_ = -1;
    }
    if (fileHandle_ < 0) {
        reportError("Failed to create file handle for log file at '" + fileURL_.string() +
                    "': " + describeErrno(error_number));
    }
}

FileLogger::~FileLogger() {
    // The writes have no cancellation point: closing the scope lets each of them finish.
    scope_.close();
    strand_.close();
    if (ownPool_) {
        ownPool_->close();
    }
    if (fileHandle_ >= 0) {
        ::close(fileHandle_);
    }
}

FileLogger::LineBuffer FileLogger::lineBuffer() {
    return queue_.spare();
}

void FileLogger::writeInBackground(std::string line) {
    queue_.push(Line{false, std::move(line)});
    startWriting();
}

void FileLogger::writeInBackground(LineBuffer line) {
    queue_.push(std::move(line));
    startWriting();
}

void FileLogger::startWriting() {
    // The scope ends before this object does, so the task may use it.
    if (!draining_.exchange(true)) {
        scope_.spawn(strand_, drain());
    }
}

platform::async::Task<void> FileLogger::flush() {
    co_await scope_.join();
}

platform::async::Task<void> FileLogger::write(std::string line) {
    co_await platform::async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    bytes_.clear();
    appendFileLine(line);
    writeBytes();
}

platform::async::Task<void> FileLogger::drain() {
    co_await platform::async::switch_to(strand_);
    TAVIT_CHECK_ON(strand_);
    for (;;) {
        auto* const oldest = queue_.takeList();
        if (oldest == nullptr) {
            draining_.store(false);
            // A line handed over since the look above saw the task still under way: it is this task's.
            if (queue_.empty() || draining_.exchange(true)) {
                co_return;
            }
            continue;
        }
        writeBatch(oldest);
    }
}

void FileLogger::writeBatch(platform::log::HandOffQueue<Line>::Node* oldest) {
    console_.clear();
    bytes_.clear();
    // Each buffer sized once for the batch.
    std::size_t consoleSize = 0;
    std::size_t fileSize = 0;
    for (const auto* node = oldest; node != nullptr; node = node->next) {
        (node->value.toConsole ? consoleSize : fileSize) += node->value.text.size() + 1;
    }
    console_.reserve(consoleSize);
    bytes_.reserve(fileSize);
    for (const auto* node = oldest; node != nullptr; node = node->next) {
        if (node->value.toConsole) {
            platform::text::append_utf8_shown(console_, node->value.text);
            console_.push_back('\n');
        } else {
            appendFileLine(node->value.text);
        }
    }
    // A buffer that held an unusually long line is not kept at that size.
    constexpr std::size_t kLongestKept = 1024;
    queue_.giveBack(oldest, [](Line& line) {
        line.toConsole = false;
        line.text.clear();
        return line.text.capacity() <= kLongestKept;
    });
    if (!console_.empty()) {
        // One write per batch keeps the lines whole among other threads' and processes' output, and a
        // watcher sees them now whatever standard output is.
        platform::log::write_whole_lines(stdout, console_);
    }
    writeBytes();
    // A burst's worth is kept; more than that goes back.
    constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
    for (std::string* buffer : {&console_, &bytes_}) {
        if (buffer->capacity() > kKeptBytes) {
            std::string().swap(*buffer);
        }
    }
}

void FileLogger::appendFileLine(const std::string& line) {
    if (fileHandle_ < 0) {
        reportError("Unable to write to log file - file handle is nil");
    } else {
        // A line quotes whatever an answer, a file, a path or the environment held: it is written whatever
        // its bytes, what is not UTF-8 (and NUL) as U+FFFD, as the details sheet shows it.
        platform::text::append_utf8_shown(bytes_, line);
        bytes_.push_back('\n');
    }
}

void FileLogger::writeBytes() {
    if (bytes_.empty()) {
        return;
    }
    const char* data = bytes_.data();
    std::size_t left = bytes_.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t written = ::write(fileHandle_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (failure == 0 && ::fsync(fileHandle_) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        reportError("Failed to write log message to file '" + fileURL_.string() + "':. " +
                    describeErrno(failure));
    }
}

void FileLogger::reportError(const std::string& message) const {
    // The message names the file's path (under the home folder the environment gave) and the system's
    // error: shown as every log line is.
    const std::string shown = platform::text::utf8_shown(message);
    if (errorLog_.IsEnabled(platform::oslog::OsLogType::Error)) {
        errorLog_.Write(platform::oslog::OsLogType::Error, "%{public}s", shown.c_str());
    }
    platform::log::write_whole_lines(stdout, "\U0001F534[ERROR]: " + shown + "\n");
}

}  // namespace tavit::common::logging
