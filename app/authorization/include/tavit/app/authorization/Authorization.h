// Running tools as the administrator: an authorization obtained once (the system may ask for a password)
// and then used for each privileged tool run, whose output comes back through a pipe. Knows nothing of the
// app. The system's facility is behind an interface: on this platform the back end is pkexec (polkit), and
// tests script their own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tavit::app::authorization {

using OSStatus = std::int32_t;

// Which call failed, with its status. Statuses of this platform's back end are errno values.
class AuthorizationError : public std::exception {
  public:
    enum class Case { create, copyRights, exec };

    AuthorizationError(Case errorCase, OSStatus status);

    Case errorCase() const noexcept { return case_; }
    OSStatus status() const noexcept { return status_; }
    // The case's prefix ("Unable to create authorization. " ...) and the system's message for the status,
    // or "Status code: " and the status when the system has none.
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const AuthorizationError& a, const AuthorizationError& b) {
        return a.case_ == b.case_ && a.status_ == b.status_;
    }

  private:
    Case case_;
    OSStatus status_;
    std::string text_;
};

// What a granted authorization covers. Released (its rights destroyed) when the last owner drops it.
struct AuthorizationRights {
    std::set<std::string> toolPaths;
    std::optional<std::string> prompt;
};
using AuthorizationRef = std::shared_ptr<const AuthorizationRights>;

// The read end of a privileged tool's output. Closing it also waits for the tool, so that no finished tool
// is left behind as a zombie.
class CommandOutputHandle {
  public:
    CommandOutputHandle(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    ~CommandOutputHandle();
    CommandOutputHandle(CommandOutputHandle&& other) noexcept;
    CommandOutputHandle& operator=(CommandOutputHandle&&) = delete;
    CommandOutputHandle(const CommandOutputHandle&) = delete;
    CommandOutputHandle& operator=(const CommandOutputHandle&) = delete;

    int fd() const { return fd_; }
    // Waits for the tool and gives its exit status (128 + the signal for a tool ended by a signal);
    // nullopt for a handle without a tool or one already waited for. Read the output to its end first.
    std::optional<int> wait();

  private:
    int fd_;
    pid_t pid_;
};

class Authorization {
  public:
    virtual ~Authorization() = default;

    // Asks for the right to run each tool as the administrator; the system may show `prompt` in its
    // password dialog. Throws AuthorizationError (create or copyRights).
    virtual AuthorizationRef create(const std::set<std::string>& paths,
                                    const std::optional<std::string>& prompt) = 0;

    // Runs the tool with the arguments as the administrator. Without an authorization one is created for
    // this tool alone (so the user is asked for this call) and released before returning. Throws
    // AuthorizationError (exec, or create's errors).
    CommandOutputHandle execute(const AuthorizationRef& authorization, const std::string& path,
                                const std::vector<std::string>& arguments);

    // The text split at every single blank: the tool path, then its arguments (empty parts kept).
    CommandOutputHandle execute(const std::string& commandLine);

  protected:
    // Starts the tool under `authorization` (never null, covering `path`). Throws AuthorizationError (exec).
    virtual CommandOutputHandle executeAuthorized(const AuthorizationRights& authorization,
                                                  const std::string& path,
                                                  const std::vector<std::string>& arguments) = 0;
};

// The back end of this platform: pkexec runs each tool after polkit's check of the administrator.
//
// create() is where the user is asked: after checking that pkexec and every tool exist, it runs the
// harmless probe (the shell with `exit 0`) through pkexec, so a refusal ends create() with copyRights
// before anything runs. pkexec's own answers map to errno statuses: 126 (the user dismissed the dialog)
// to ECANCELED, 127 (not authorised, or no polkit authority to ask) to EACCES. The dialog's text is
// polkit's own for pkexec: it cannot be handed a prompt, so the prompt is only kept in the rights.
class PkexecAuthorization final : public Authorization {
  public:
    static constexpr const char* kDefaultPath = "/usr/bin/pkexec";
    static constexpr const char* kProbeTool = "/bin/sh";
    // pkexec's exit statuses when it ran nothing.
    static constexpr int kDismissedStatus = 126;
    static constexpr int kNotAuthorizedStatus = 127;

    explicit PkexecAuthorization(std::string pkexecPath = kDefaultPath);

    // The errno status of a pkexec exit status that means it ran nothing; nullopt for any other.
    static std::optional<OSStatus> refusalStatus(int exitStatus);

    AuthorizationRef create(const std::set<std::string>& paths,
                            const std::optional<std::string>& prompt) override;

  protected:
    CommandOutputHandle executeAuthorized(const AuthorizationRights& authorization, const std::string& path,
                                          const std::vector<std::string>& arguments) override;

  private:
    std::string pkexecPath_;
};

// Starts argv[0] with the arguments directly (never through a shell), its standard output on a new pipe
// whose read end is returned. Throws AuthorizationError (exec) with the errno when it cannot start.
CommandOutputHandle spawnWithOutputPipe(const std::vector<std::string>& argv);

}  // namespace tavit::app::authorization
