// Installs a found update of the app: downloads the item's archive (no more than the feed declares),
// checks its EdDSA signature against the app's update key before anything is unpacked, unpacks it into a
// folder beside the running bundle (no entry may leave it), checks that it holds one bundle of this app at
// the item's version, and swaps it with the running bundle in one rename. The old bundle stays beside the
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

class AppUpdateInstaller {
  public:
    // Archives larger than this are refused whatever the feed declares.
    static constexpr std::int64_t kMaximumArchiveSize = std::int64_t{1} << 30;

    struct Options {
        // The running app's bundle (".../Tavit.app") and its identifier.
        std::filesystem::path bundlePath;
        std::string bundleIdentifier;
        // The key the archives are signed with; none refuses every update.
        std::optional<platform::crypto::Ed25519PublicKey> publicKey;
        const platform::http::Session* session = nullptr;
        // Where verifying and unpacking run (not the main thread).
        platform::async::Executor* work = nullptr;
    };

    explicit AppUpdateInstaller(Options options);

    const std::filesystem::path& bundlePath() const { return options_.bundlePath; }

    // ".<bundle name>.previous" beside the bundle.
    static std::filesystem::path previousBundlePath(const std::filesystem::path& bundlePath);

    // The archive's bytes, checked against the item's declared length and signature.
    platform::async::Task<std::string> download(common::appcast::SUAppcastItem item) const;
    // Unpacks, checks and swaps in the new bundle.
    platform::async::Task<void> install(std::string archive, std::string version) const;
    // Starts the installed app with `arguments` (after its own name); false when it could not be started.
    bool relaunch(const std::vector<std::string>& arguments) const;
    // The new app's first step: the kept old bundle goes. True when there was one.
    static bool removePreviousBundle(const std::filesystem::path& bundlePath);

  private:
    static platform::async::Task<void> installOn(AppUpdateInstaller self, std::string archive,
                                                 std::string version);
    void installNow(const std::string& archive, const std::string& version) const;

    Options options_;
};

}  // namespace tavit::app::update
