// Run under scripts/with-xvfb: a connection the X server has accepted but not yet set up survives the last
// other client leaving. A server that resets when its last client leaves closes such a connection
// unanswered, and a program starting at that moment (the app, while a test's xdotool comes and goes)
// cannot open the display.
//
// The pending connection is made first and sends nothing. A second client then connects, makes a round
// trip (by then the server has accepted the pending connection, which came before it) and leaves. A third
// connects after that: by the time the server has read its setup, it has handled the second one's leaving.
// Only then does the pending connection send its setup, with the cookie of XAUTHORITY, and make a round trip.
//
//   x-pending-connection          exit status 0 when the pending connection was set up
#include <X11/Xauth.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct AuthDeleter {
    void operator()(Xauth* auth) const { XauDisposeAuth(auth); }
};
using AuthPtr = std::unique_ptr<Xauth, AuthDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// A round trip on `connection`: true when the server answered.
bool round_trip(xcb_connection_t* connection) {
    if (xcb_connection_has_error(connection) != 0) {
        return false;
    }
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool answered = reply != nullptr;
    std::free(reply);
    return answered;
}

// The connection to the server's socket (the abstract name first, as the client library tries it), with
// nothing sent; -1 when neither is there.
int open_socket(int display) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return fd;
        }
        close(fd);
    }
    return -1;
}

// The cookie XAUTHORITY holds for `display` (or for any display: the server reads them all).
AuthPtr cookie_for(int display) {
    const char* file = XauFileName();
    FILE* in = file != nullptr ? std::fopen(file, "rb") : nullptr;
    if (in == nullptr) {
        return nullptr;
    }
    const std::string number = std::to_string(display);
    AuthPtr found;
    while (AuthPtr entry{XauReadAuth(in)}) {
        if (std::string(entry->number, entry->number_length) == number || !found) {
            found = std::move(entry);
        }
    }
    std::fclose(in);
    return found;
}

int fail(const char* what) {
    std::fprintf(stderr, "x-pending-connection: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, nullptr) == 0) {
        return fail("DISPLAY names no display");
    }
    std::free(host);
    AuthPtr cookie = cookie_for(display);
    if (!cookie) {
        return fail("XAUTHORITY holds no cookie");
    }

    const int pending = open_socket(display);
    if (pending < 0) {
        return fail("the X server's socket is not there");
    }
    {
        const ConnectionPtr second{xcb_connect(nullptr, nullptr)};
        if (!round_trip(second.get())) {
            close(pending);
            return fail("a second client could not make a round trip");
        }
    }
    {
        // Set up or closed: either way the server has handled the second client's leaving first.
        const ConnectionPtr third{xcb_connect(nullptr, nullptr)};
        round_trip(third.get());
    }

    xcb_auth_info_t auth{static_cast<int>(cookie->name_length), cookie->name,
                         static_cast<int>(cookie->data_length), cookie->data};
    // Owns `pending` from here, whether it succeeds or not.
    const ConnectionPtr connection{xcb_connect_to_fd(pending, &auth)};
    if (!round_trip(connection.get())) {
        return fail(
            "the X server closed a connection it had accepted, before setting it up, when its last "
            "other client left");
    }
    std::puts("ok: a connection accepted before the last other client left was set up afterwards");
    return 0;
}
