// The add-in's rows in Office's registration database: the only writer of them, and their reader.
//
// Every operation opens, uses and releases its own connection on the caller's thread. Failures are thrown
// as OfficeRegistryError or SqlError, as each operation states.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tavit/common/officeregistry/RegistryConnection.h"
#include "tavit/log/Logger.h"

namespace tavit::common::officeregistry {

class OfficeRegistry {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        std::filesystem::path databasePath;
        // The value registered as the add-in's "Path".
        std::filesystem::path installedPpamPath;
        Clock now = [] { return std::chrono::system_clock::now(); };
        AccessCheck accessCheck = posixAccessCheck;
        std::chrono::milliseconds busyTimeout = RegistryConnection::kDefaultBusyTimeout;
    };

    // Over the process's OfficeContainer locations, logging as "OfficeRegistry".
    OfficeRegistry();
    OfficeRegistry(Options options, platform::log::Logger log);

    // The add-in's key under HKEY_CURRENT_USER.
    static constexpr const char* kAddinKey =
        "Software\\Microsoft\\Office\\16.0\\PowerPoint\\AddIns\\TavitAddin";

    // The node id of a backslash-separated key path, walked from the top of the hive. With autocreate off
    // a missing component throws hkcuNodeNotFound; with it on, missing keys are created. A node id that is
    // not an integer throws SqlError with SQLITE_MISMATCH.
    std::int64_t getKeyNodeId(RegistryConnection& db, const std::string& key, bool autocreate) const;

    // A text value of the add-in key, read without writing or creating anything; nullopt when the key has
    // no such value. Throws hkcuNodeNotFound or SqlError.
    std::optional<std::string> getStringValue(const std::string& name) const;

    // The registered "Path"; nullopt when not registered or unreadable. Throws only unableToOpenRegistryFile,
    // permissionDenied or registryFileBusy.
    std::optional<std::string> getRegisteredAddinPath() const;

    // The "ComputerId" that the app registered; nullopt when absent or unreadable. Throws only
    // permissionDenied or registryFileBusy.
    std::optional<std::string> getRegisteredComputerId() const;

    // Writes "Path", "AutoLoad" and "ComputerId" under the add-in key, creating keys on the way, and
    // refreshes the key's write time. A locked database throws registryFileBusy.
    void registerAddin(const std::string& computerId) const;

    // Deletes every value of the add-in key and the key itself; its parents stay. A locked database throws
    // registryFileBusy.
    void unregisterAddin() const;

    const platform::log::Logger& log() const { return log_; }

  private:
    void checkDatabaseExists() const;
    RegistryConnection open(OpenMode mode) const;
    std::vector<unsigned char> writeTimeNow() const;

    Options options_;
    platform::log::Logger log_;
};

}  // namespace tavit::common::officeregistry
