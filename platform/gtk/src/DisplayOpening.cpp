#include "tavit/gtk/DisplayOpening.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "tavit/text/Quote.h"
#include "tavit/text/Trim.h"

namespace tavit::platform::gtk {

namespace {

// The most of what the toolkit wrote that a reason keeps (the quote cuts it further).
constexpr std::size_t kMostKept = 4096;

// What the process writes to its standard error while this is there, kept in a file in memory (a file,
// not a pipe: a writer never waits for a reader) and the standard error itself left alone. Without such a
// file nothing is kept and everything goes to the standard error as usual. What another thread writes
// meanwhile is kept too, and written out by `replay` in its order.
class StandardErrorCapture {
  public:
    StandardErrorCapture() {
        const int file = memfd_create("tavit-standard-error", MFD_CLOEXEC);
        if (file < 0) {
            return;
        }
        flush();
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (saved_ < 0 || dup2(file, STDERR_FILENO) < 0) {
            if (saved_ >= 0) {
                close(saved_);
                saved_ = -1;
            }
            close(file);
            return;
        }
        file_ = file;
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture() {
        restore();
        if (file_ >= 0) {
            close(file_);
        }
    }

    // The standard error is the process's own again; what was kept stays readable.
    void restore() {
        if (saved_ < 0) {
            return;
        }
        flush();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    // The first `most` bytes kept.
    std::string kept(std::size_t most) const {
        std::string text;
        char buffer[4096];
        while (file_ >= 0 && text.size() < most) {
            const ssize_t read = pread(file_, buffer, sizeof buffer, static_cast<off_t>(text.size()));
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(read));
        }
        text.resize(std::min(text.size(), most));
        return text;
    }

    // Writes everything kept to the standard error (once restored).
    void replay() const {
        char buffer[4096];
        off_t offset = 0;
        while (file_ >= 0) {
            const ssize_t read = pread(file_, buffer, sizeof buffer, offset);
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                return;
            }
            offset += read;
            for (ssize_t written = 0; written < read;) {
                const ssize_t step =
                    write(STDERR_FILENO, buffer + written, static_cast<std::size_t>(read - written));
                if (step < 0 && errno == EINTR) {
                    continue;
                }
                if (step <= 0) {
                    return;
                }
                written += step;
            }
        }
    }

  private:
    static void flush() {
        std::cerr.flush();
        std::clog.flush();
        std::fflush(stderr);
    }

    int file_ = -1;
    int saved_ = -1;
};

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string quoted(std::string_view text) {
    return "\"" + text::quote(text) + "\"";
}

// An error of connect() that says no server is there to answer (rather than one that closed or refused a
// connection it had taken).
bool nobody_answers(int error) {
    switch (error) {
        case ECONNREFUSED:
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ETIMEDOUT:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
            return true;
        default:
            return false;
    }
}

// A connection of its own to the X server DISPLAY names, and what the client library wrote while making
// it (the server's refusal, which it writes to the standard error and hands to nobody).
struct Probe {
    int error = 0;
    int systemError = 0;
    std::string said;
};

Probe probe_x_server() {
    StandardErrorCapture capture;
    errno = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    Probe probe;
    probe.systemError = errno;
    probe.error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    capture.restore();
    probe.said = std::string(text::trim_whitespace_and_newlines(capture.kept(kMostKept)));
    return probe;
}

}  // namespace

std::string display_failure_reason(std::string_view said) {
    std::string words(text::trim_whitespace_and_newlines(said));
    const std::string x11 = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    std::string reason;
    if (x11.empty()) {
        reason = wayland.empty() ? "Neither DISPLAY nor WAYLAND_DISPLAY names a display."
                                 : "The Wayland display " + quoted(wayland) +
                                       " could not be opened, and DISPLAY names no X display.";
    } else {
        const Probe probe = probe_x_server();
        if (words.empty()) {
            words = probe.said;
        }
        const std::string server = "The X server at DISPLAY " + quoted(x11);
        switch (probe.error) {
            case 0:
                reason = server +
                         " set up a connection made afterwards: the toolkit's was refused or closed while it "
                         "was being set up.";
                break;
            case XCB_CONN_CLOSED_PARSE_ERR:
                reason = "DISPLAY " + quoted(x11) + " is not a display name.";
                break;
            case XCB_CONN_CLOSED_INVALID_SCREEN:
                reason = server + " has no such screen.";
                break;
            case XCB_CONN_ERROR:
                if (!words.empty()) {
                    reason = server + " refused the connection: " + quoted(words) + ".";
                    words.clear();
                } else if (nobody_answers(probe.systemError)) {
                    reason = "No X server answers at DISPLAY " + quoted(x11) + " (" +
                             std::system_category().message(probe.systemError) + ").";
                } else {
                    reason = server + " closed the connection before setting it up.";
                }
                break;
            default:
                reason = "The connection to the X server at DISPLAY " + quoted(x11) + " failed (error " +
                         std::to_string(probe.error) + " of the X client library).";
                break;
        }
    }
    if (!words.empty()) {
        reason += " The toolkit said: " + quoted(words) + ".";
    }
    return reason;
}

DisplayResult initialize_gtk_with_reason() {
    // Once initialised, the toolkit answers true whether or not its first try opened a display: a later
    // try opens one itself, which becomes the default.
    const bool again = gtk_is_initialized();
    if (again && gdk_display_get_default() != nullptr) {
        return {};
    }
    StandardErrorCapture capture;
    const bool opened = again ? gdk_display_open(nullptr) != nullptr && gdk_display_get_default() != nullptr
                              : gtk_init_check();
    capture.restore();
    if (opened) {
        capture.replay();
        return {};
    }
    return fail(DisplayError{display_failure_reason(capture.kept(kMostKept))});
}

}  // namespace tavit::platform::gtk
