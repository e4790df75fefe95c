// Standard output and error are read as lines by whoever started the process (a person, a test, the app
// that relaunched itself), often from one file or pipe that several threads and processes write at once: the
// app beside its relaunched self, the add-in beside the PowerPoint stand-in. A line that leaves in pieces can
// have another writer's output between them.
#pragma once

#include <cstdio>
#include <string_view>

namespace tavit::platform::log {

// Writes `text`, one or more whole lines, to `stream` with one write call of its file: after what the stream
// had buffered, and with the stream held, so that no other thread's output to it comes between. A file
// written this way by several processes (one open file shared by inheritance, or one opened for appending)
// gets each text whole; so does a pipe, for a text of at most PIPE_BUF bytes.
void write_whole_lines(std::FILE* stream, std::string_view text);

}  // namespace tavit::platform::log
