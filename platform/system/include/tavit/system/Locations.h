// The user's and the machine's folders, laid out as on the desktop platform the product was made for:
// everything per user lives under the home folder's "Library", applications and mounted volumes under
// a system root ("/" in production).
//
// A Locations value only computes paths; it creates nothing. The process-wide value reads $HOME (or the
// user database when $HOME is unset) on first use; tests either build their own value over temporary
// roots or call override_process_roots() before anything reads the process-wide one.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavit::platform::system {

class Locations {
  public:
    struct Roots {
        std::filesystem::path home;         // the user's home folder
        std::filesystem::path system_root;  // holds "Applications" and "Volumes"
        std::filesystem::path temporary;    // the process's temporary folder
    };

    explicit Locations(Roots roots);

    // Roots of the running process: $HOME (else the user database's home of the real user id),
    // $TAVIT_SYSTEM_ROOT (else "/"), and $TMPDIR (else "/tmp").
    static Roots default_roots();

    // The process-wide value, made on first use from default_roots() or from the override.
    static const Locations& process();
    // Replaces the roots of the process-wide value. Throws std::logic_error once process() has been used,
    // because paths handed out earlier would silently disagree with later ones.
    static void override_process_roots(Roots roots);

    const std::filesystem::path& home() const { return roots_.home; }
    const std::filesystem::path& system_root() const { return roots_.system_root; }
    const std::filesystem::path& temporary() const { return roots_.temporary; }

    std::filesystem::path downloads() const;            // ~/Downloads
    std::filesystem::path library() const;              // ~/Library
    std::filesystem::path preferences() const;          // ~/Library/Preferences
    std::filesystem::path application_support() const;  // ~/Library/Application Support
    std::filesystem::path caches() const;               // ~/Library/Caches
    std::filesystem::path logs() const;                 // ~/Library/Logs
    // ~/Library/Group Containers/UBF8T346G9.Office, shared by the office applications and their add-ins.
    std::filesystem::path office_group_container() const;
    // ~/Library/Containers/<bundle_id>/Data: the home folder a sandboxed application sees.
    std::filesystem::path container_data(std::string_view bundle_id) const;
    // container_data("com.microsoft.Powerpoint"): the home folder of the process that hosts the add-in.
    std::filesystem::path powerpoint_container_data() const;
    std::filesystem::path applications() const;  // <system root>/Applications
    std::filesystem::path volumes() const;       // <system root>/Volumes

  private:
    Roots roots_;
};

}  // namespace tavit::platform::system
