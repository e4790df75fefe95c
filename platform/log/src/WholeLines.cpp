#include "tavit/log/WholeLines.h"

#include <unistd.h>

#include <cerrno>

namespace tavit::platform::log {

void write_whole_lines(std::FILE* stream, std::string_view text) {
    ::flockfile(stream);
    // What another writer left in the stream's buffer goes first (the stream's lock is recursive).
    std::fflush(stream);
    const int descriptor = ::fileno(stream);
    // A short write (a signal, a file that can take no more) goes on with the rest until the file refuses it.
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    ::funlockfile(stream);
}

}  // namespace tavit::platform::log
