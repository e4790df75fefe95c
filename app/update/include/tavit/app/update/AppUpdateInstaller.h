// Installs a found update of the app: downloads the item's archive over https into a staging folder beside
// the running bundle (streamed to disk, the transfer stopped as soon as it goes past the length the feed
// declares), checks its EdDSA signature against the app's update key from that file before anything is
// unpacked, unpacks it there (no entry may leave the folder), checks that it holds one bundle of this app
// at the item's version, and swaps it with the running bundle in one rename. The old bundle stays beside the
// new one as ".<name>.previous" until the new app has started (removePreviousBundle()). relaunch() starts
// the new app with the running app's arguments.
//
// Every failure throws AppUpdateError with a text for the user; the running bundle is then untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavit/async/Executor.h"
#include "tavit/async/Task.h"
#include "tavit/common/appcast/SUAppcastItem.h"
#include "tavit/crypto/Ed25519.h"
#include "tavit/http/Session.h"

namespace tavit::app::update {

class AppUpdateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A downloaded and verified archive in its staging folder beside the bundle; the folder goes with it.
class StagedUpdate {
  public:
    StagedUpdate() = default;
    explicit StagedUpdate(std::filesystem::path folder) : folder_(std::move(folder)) {}
    StagedUpdate(StagedUpdate&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
    StagedUpdate& operator=(StagedUpdate&& other) noexcept;
    ~StagedUpdate();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path archive() const { return folder_ / "update.zip"; }

  private:
    std::filesystem::path folder_;
};

class AppUpdateInstaller {
  public:
    // Archives larger than this are refused whatever the feed declares.
    static constexpr std::int64_t kMaximumArchiveSize = std::int64_t{1} << 30;

    // Leaving the session or the executor out does not compile.
    struct Options {
        // The running app's bundle (".../Tavit.app") and its identifier.
        std::filesystem::path bundlePath;
        std::string bundleIdentifier;
        // The key the archives are signed with; none refuses every update.
        std::optional<platform::crypto::Ed25519PublicKey> publicKey;
        const platform::http::Session& session;
        // Where verifying and unpacking run (not the main thread).
        platform::async::Executor& work;
    };

    explicit AppUpdateInstaller(Options options);

    const std::filesystem::path& bundlePath() const { return options_.bundlePath; }

    // ".<bundle name>.previous" beside the bundle.
    static std::filesystem::path previousBundlePath(const std::filesystem::path& bundlePath);

    // The item's archive on disk, checked against its declared length and signature.
    platform::async::Task<StagedUpdate> download(common::appcast::SUAppcastItem item) const;
    // Unpacks, checks and swaps in the new bundle; the staging folder goes in every case.
    platform::async::Task<void> install(StagedUpdate update, std::string version) const;
    // Starts the installed app with `arguments` (after its own name); false when it could not be started.
    bool relaunch(const std::vector<std::string>& arguments) const;
    // The new app's first step: the kept old bundle goes. True when there was one.
    static bool removePreviousBundle(const std::filesystem::path& bundlePath);

  private:
    static platform::async::Task<void> installOn(AppUpdateInstaller self, StagedUpdate update,
                                                 std::string version);
    void installNow(const StagedUpdate& update, const std::string& version) const;

    Options options_;
};

}  // namespace tavit::app::update
