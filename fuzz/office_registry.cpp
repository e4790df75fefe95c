// The Office registration database reader: an arbitrary file as the database. The readers answer or fail
// with the registry's own errors; a registration that succeeds reads back as written, wherever SQLite
// promises that (a sound file without triggers).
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

// Whether SQLite promises that what is written reads back: the file passes its integrity check and defines
// no triggers (which rewrite as the database says). An unreadable schema promises nothing.
bool readBackPromised(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    bool promised = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto answer = [db](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            std::string text;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
                text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
            return text;
        };
        promised = answer("PRAGMA integrity_check") == "ok" &&
                   answer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'") == "0";
    }
    sqlite3_close(db);
    return promised;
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

    const bool promised = readBackPromised(database);
    bool registered = false;
    readOrFailTyped([&] {
        registry.registerAddin("fuzz-computer");
        registered = true;
    });
    if (registered && promised) {
        FUZZ_CHECK(registry.getRegisteredComputerId() == std::optional<std::string>("fuzz-computer"),
                   "a registration reads back another computer id");
        FUZZ_CHECK(registry.getRegisteredAddinPath() == options.installedPpamPath.string(),
                   "a registration reads back another path");
    }
    readOrFailTyped([&] { registry.unregisterAddin(); });
    return 0;
}
