// The Office registration database reader: an arbitrary file as the database. The readers answer or fail
// with the registry's own errors; a registration that succeeds reads back as written (unless the file's
// own triggers rewrite it, which is SQLite doing as the database says).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/officeregistry/SqlError.h"

namespace {

using namespace tavit::common::officeregistry;

// Whether the database defines triggers; an unreadable schema counts as having them (no claim is made).
bool hasTriggers(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    bool triggers = true;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            triggers = sqlite3_column_int(statement, 0) != 0;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return triggers;
}

template <typename Read>
void readOrFailTyped(Read read) {
    try {
        read();
    } catch (const OfficeRegistryError&) {
    } catch (const SqlError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tavit::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path database = tavit::fuzz::scratchFolder() / "MicrosoftRegistrationDB.reg";
    std::filesystem::remove(database);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        std::filesystem::remove(database.string() + suffix);
    std::ofstream(database, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    OfficeRegistry::Options options;
    options.databasePath = database;
    options.installedPpamPath = "/Users/fuzz/Library/TavitAddin.ppam";
    options.busyTimeout = std::chrono::milliseconds(0);
    const OfficeRegistry registry(options, tavit::platform::log::Logger("OfficeRegistry"));

    readOrFailTyped([&] { (void)registry.getRegisteredAddinPath(); });
    readOrFailTyped([&] { (void)registry.getRegisteredComputerId(); });
    readOrFailTyped([&] { (void)registry.getStringValue("AutoLoad"); });

    const bool triggers = hasTriggers(database);
    bool registered = false;
    readOrFailTyped([&] {
        registry.registerAddin("fuzz-computer");
        registered = true;
    });
    if (registered && !triggers) {
        FUZZ_CHECK(registry.getRegisteredComputerId() == std::optional<std::string>("fuzz-computer"),
                   "a registration reads back another computer id");
        FUZZ_CHECK(registry.getRegisteredAddinPath() == options.installedPpamPath.string(),
                   "a registration reads back another path");
    }
    readOrFailTyped([&] { registry.unregisterAddin(); });
    return 0;
}
