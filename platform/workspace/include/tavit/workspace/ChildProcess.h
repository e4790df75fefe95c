// A program started directly with posix_spawn: never through a shell, so that no argument is ever read
// as shell syntax. The handle owns the child until it has been reaped: destroying an unreaped handle
// kills the child and reaps it, and detach() hands it to a reaper thread, so no child is ever left a
// zombie.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavit::platform::workspace {

struct SpawnOptions {
    // argv[1...]; argv[0] is the program's path.
    std::vector<std::string> arguments;
    // Standard output and standard error go to one pipe that read_output() drains; otherwise they are
    // the parent's. Standard input is always /dev/null.
    bool capture_output = false;
    // Signals blocked in the child: they stay pending until the program unblocks them.
    std::vector<int> blocked_signals;

    static SpawnOptions with_arguments(std::vector<std::string> arguments) {
        SpawnOptions options;
        options.arguments = std::move(arguments);
        return options;
    }
    SpawnOptions&& capturing_output() && {
        capture_output = true;
        return std::move(*this);
    }
    SpawnOptions&& blocking(std::vector<int> signals) && {
        blocked_signals = std::move(signals);
        return std::move(*this);
    }
};

class ChildProcess {
  public:
    // `program` is an absolute path: nothing is looked up in PATH. Throws std::system_error when the
    // program cannot be started.
    static ChildProcess spawn(const std::filesystem::path& program, SpawnOptions options = {});

    // An empty handle, owning no child.
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Everything the child and whatever it started wrote until they all closed the pipe. Empty without
    // capture_output.
    std::string read_output();
    // Waits for the child to end and reaps it; its wait status.
    int wait() noexcept;
    // Reaps the child when it has ended; its wait status then, nullopt while it runs.
    std::optional<int> try_wait();
    // Lets the child run on; a reaper thread collects it when it ends. The handle is empty afterwards.
    void detach();

  private:
    ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}
    void close_output();
    // Kills and reaps a child still held.
    void end() noexcept;

    pid_t pid_ = -1;
    int output_ = -1;
};

}  // namespace tavit::platform::workspace
