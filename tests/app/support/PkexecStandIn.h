// A stand-in for pkexec on machines that run no system bus (no polkit authority to ask): a script that
// answers as pkexec does, after a rule file beside it. "allow" runs the program with its arguments; "dismiss"
// exits 126 as when the user dismisses the dialog; anything else exits 127, not authorised; without the rule
// file it exits 127 as pkexec does without an authority. Each request is appended to "requests".
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavit::app::testing {

struct PkexecStandIn {
    std::filesystem::path program;
    std::filesystem::path rule;
    std::filesystem::path requests;

    // Writes the stand-in into `folder` (which must exist) with no rule yet.
    static PkexecStandIn write(const std::filesystem::path& folder) {
        PkexecStandIn standIn{folder / "pkexec", folder / "rule", folder / "requests"};
        std::ofstream script(standIn.program);
        script
            << "#!/bin/sh\n"
            << "rule='" << standIn.rule.string() << "'\n"
            << "[ \"$1\" = --disable-internal-agent ] && shift\n"
            << "case \"$1\" in /*) ;; *) echo 'pkexec: the program must be an absolute path' >&2; exit 127;; "
               "esac\n"
            << "if [ ! -r \"$rule\" ]; then\n"
            << "  echo 'Error getting authority: Error initializing authority: Could not connect' >&2\n"
            << "  exit 127\n"
            << "fi\n"
            << "echo \"$*\" >> '" << standIn.requests.string() << "'\n"
            << "case \"$(cat \"$rule\")\" in\n"
            << "  allow) exec \"$@\" ;;\n"
            << "  dismiss) echo 'Error executing command as another user: Request dismissed' >&2; exit 126 "
               ";;\n"
            << "  *) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;\n"
            << "esac\n";
        script.close();
        ::chmod(standIn.program.c_str(), 0755);
        return standIn;
    }

    void answer(const std::string& rule) const { std::ofstream(this->rule) << rule << "\n"; }

    // The requests so far, one line each: the program and its arguments.
    std::string requested() const {
        std::ifstream in(requests);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace tavit::app::testing
