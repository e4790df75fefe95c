/*
 * Checks the sentence given when GTK cannot open a display, by pointing the process at displays
 * that fail in different ways. The environment variables are set for one attempt and restored
 * after it, because they belong to the whole process. A small local server plays the display that
 * hangs up during set-up. The tests built for Xvfb also need a working display named by DISPLAY,
 * to provoke a refusal and then a success.
 */
#include "tavit/gtk/DisplayOpening.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavit::platform::gtk {
namespace {

// Sets environment variables for a case (nullopt unsets one) and puts them back after it.
class Environment {
  public:
    // Keeps the name as a pointer, so it must outlive this object, as a literal does. The old
    // value is copied, because a later setenv may invalidate what getenv returned.
    void set(const char* name, std::optional<std::string> value) {
        const char* before = std::getenv(name);
        saved_.push_back({name, before != nullptr ? std::optional<std::string>(before) : std::nullopt});
        apply(name, value);
    }
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        // Newest first, so that a variable set twice ends with the value it had before the first
        // change.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->name, it->value);
        }
    }

  private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    std::vector<Saved> saved_;
};

// An X display whose server takes every connection and closes it before answering its setup, as a
// server does with the connections it has not yet set up when it resets.
class ClosingServer {
  public:
    ClosingServer() {
        // Tries 64000 to 64099 until one name can be bound; a number already in use fails in bind
        // and its socket is closed. If none is free, display() stays empty, which the test checks.
        for (int number = 64000; number < 64100 && display_.empty(); ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            // The address starts zeroed and the copy begins one byte in; that leading zero is what
            // makes a Linux socket name abstract, with no file on disk.
            std::memcpy(address.sun_path + 1, path.c_str(), path.size());  // the abstract name, tried first
            // Every byte within the length counts as part of an abstract name, so the length must
            // be exact. For number 64000 the path has 21 characters, giving 2 + 1 + 21 = 24 where
            // sun_path starts at offset 2.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
                listener_ = fd;
                display_ = ":" + std::to_string(number);
            } else {
                close(fd);
            }
        }
        if (listener_ >= 0) {
            closer_ = std::thread([fd = listener_] {
                for (int connection; (connection = accept(fd, nullptr, nullptr)) >= 0;) {
                    close(connection);
                }
            });
        }
    }
    ClosingServer(const ClosingServer&) = delete;
    ClosingServer& operator=(const ClosingServer&) = delete;
    ~ClosingServer() {
        if (listener_ >= 0) {
            // The order matters: the shutdown wakes the thread, the join waits for it, and only
            // then is the descriptor closed, so its number cannot be reused while accept still has
            // it. Without a listener there is no thread to join.
            shutdown(listener_, SHUT_RDWR);  // ends the accept
            closer_.join();
            close(listener_);
        }
    }
    const std::string& display() const { return display_; }

  private:
    int listener_ = -1;
    std::string display_;
    std::thread closer_;
};

// The result is built before the environment is restored, so the attempt runs wholly under the
// given values. "(opened)" matches no expected reason and makes a surprise success fail readably.
std::string reason_opening(const std::optional<std::string>& display,
                           const std::optional<std::string>& wayland) {
    Environment environment;
    environment.set("DISPLAY", display);
    environment.set("WAYLAND_DISPLAY", wayland);
    const DisplayResult opened = initialize_gtk_with_reason();
    return opened ? "(opened)" : opened.error().reason;
}

TEST(DisplayOpening, TheReasonSaysWhyNoDisplayOpened) {
    ClosingServer closing;
    ASSERT_FALSE(closing.display().empty()) << "no free abstract socket for a display";
    struct Case {
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        std::string reasonStart;
    };
    // Number 65000 lies outside the range the closing server picks from, so these two cases cannot
    // meet. Its expected text stops at the bracket, which is why only the start of a reason is
    // compared.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "Neither DISPLAY nor WAYLAND_DISPLAY names a display."},
        {std::nullopt, "tavit-no-such-wayland-display",
         "The Wayland display \"tavit-no-such-wayland-display\" could not be opened, and DISPLAY names no X "
         "display."},
        {"no-display-here", std::nullopt, "DISPLAY \"no-display-here\" is not a display name."},
        {":65000", std::nullopt, "No X server answers at DISPLAY \":65000\" ("},
        {closing.display(), std::nullopt,
         "The X server at DISPLAY \"" + closing.display() + "\" closed the connection before setting it up."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.value_or("(no DISPLAY)"));
        const std::string reason = reason_opening(c.display, c.wayland);
        EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << reason;
    }
}

#ifdef TAVIT_TESTS_UNDER_XVFB
// The refusal the X server gives (here: no cookie) is the reason's, not a text left on the standard error
// ahead of the caller's own line; a later try with the display's cookie opens it.
TEST(DisplayOpening, AServersRefusalIsTheReasonAndALaterTryOpens) {
    const std::string display = std::getenv("DISPLAY");
    {
        // The inner block ends before the later tries, which puts XAUTHORITY back so that they
        // find the cookie again.
        Environment environment;
        environment.set("XAUTHORITY", "/dev/null");
        ::testing::internal::CaptureStderr();
        const DisplayResult opened = initialize_gtk_with_reason();
        // The capture has to end before the first ASSERT, which would leave the test with standard
        // error still redirected.
        const std::string written = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().reason, "The X server at DISPLAY \"" + display +
                                             "\" refused the connection: \"Authorization required, but no "
                                             "authorization protocol specified\".");
        EXPECT_EQ(written.find("Authorization required"), std::string::npos) << written;
    }
    EXPECT_TRUE(initialize_gtk_with_reason());
    EXPECT_TRUE(initialize_gtk_with_reason()) << "a second call";
}

// A display that opens now, after the toolkit's connection failed: the server took the connection made
// afterwards.
TEST(DisplayOpening, ADisplayThatOpensAfterwardsIsSaidSo) {
    const std::string display = std::getenv("DISPLAY");
    EXPECT_EQ(display_failure_reason(""),
              "The X server at DISPLAY \"" + display +
                  "\" set up a connection made afterwards: the toolkit's was refused "
                  "or closed while it was being set up.");
    // The toolkit's words are trimmed before they are quoted: "  some words\n" becomes "some
    // words". With empty text, as above, that sentence is left out.
    EXPECT_EQ(
        display_failure_reason("  some words\n"),
        "The X server at DISPLAY \"" + display +
            "\" set up a connection made afterwards: the toolkit's was refused or closed while it was being "
            "set up. The toolkit said: \"some words\".");
}
#endif

}  // namespace
}  // namespace tavit::platform::gtk
