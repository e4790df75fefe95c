/*
 * Finds, writes and deletes the add-in's key and values in two SQLite tables: one holds the keys
 * as a tree linked by parent_id, the other the values by node_id. An operation on the add-in key
 * opens a connection, walks the key path with getKeyNodeId() and works on the node id that it
 * returns. The two writers translate SQL errors through mapWriteErrors(). The getters for the path
 * and the computer ID sort errors themselves, because they turn some of them into nullopt.
 */
#include "tavit/common/officeregistry/OfficeRegistry.h"

#include <sqlite3.h>

#include <vector>

#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/common/officeregistry/OfficeContainer.h"
#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/officeregistry/RegistryFileTime.h"
#include "tavit/common/officeregistry/SqlError.h"

namespace tavit::common::officeregistry {

namespace {

// Codes for the "type" column: the string code goes with "Path" and "ComputerId", the number code
// with "AutoLoad".
constexpr std::int64_t kStringType = 1;
constexpr std::int64_t kNumberType = 4;

// Matches parent and name together, since the same name can occur under different parents. The
// printed form of this query becomes the payload of hkcuNodeNotFound.
QueryExpression keyLookup(std::int64_t parent, const std::string& name) {
    return {R"(SELECT "node_id" FROM "HKEY_CURRENT_USER" WHERE ("parent_id" = ?) AND ("name" = ?) LIMIT 1)",
            {parent, name}};
}

// Inserts a value or, when the node already has one of that name, overwrites it, so registering
// again replaces the old values. SQLite accepts this ON CONFLICT target only if the table has a
// unique or primary key over exactly these two columns.
QueryExpression valueUpsert(std::int64_t node, const std::string& name, std::int64_t type, SqlValue value) {
    return {
        R"(INSERT INTO "HKEY_CURRENT_USER_values" ("node_id", "name", "type", "value") VALUES (?, ?, ?, ?) )"
        R"(ON CONFLICT ("node_id", "name") DO UPDATE SET "node_id" = "excluded"."node_id", )"
        R"("name" = "excluded"."name", "type" = "excluded"."type", "value" = "excluded"."value")",
        {node, name, type, std::move(value)}};
}

// Splits at each backslash and keeps empty parts: "A\B" gives "A" and "B", "A\" gives "A" and "",
// and an empty key gives one empty component. The result therefore has at least one element.
std::vector<std::string> splitKey(const std::string& key) {
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (true) {
        const auto end = key.find('\\', start);
        components.push_back(key.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return components;
        }
        start = end + 1;
    }
}

// SQLITE_LOCKED comes from a lock within this process (a shared cache), SQLITE_BUSY from another one.
bool isBusy(const SqlError& error) {
    return error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED;
}

// Registration and unregistration report a refusal of the database as a permission failure, a database
// kept locked as busy, and pass everything else on.
template <typename Work>
void mapWriteErrors(Work&& work) {
    // Only SqlError is translated. An OfficeRegistryError from the work, such as hkcuNodeNotFound,
    // passes through unchanged.
    try {
        work();
    } catch (const SqlError& error) {
        if (error.code() == SQLITE_AUTH) {
            throw OfficeRegistryError::permissionDenied();
        }
        if (isBusy(error)) {
            throw OfficeRegistryError::registryFileBusy();
        }
        throw;
    }
}

// SQLite can store a value of another type than its column declares, so the id is checked before
// it is used as a parent or a filter. The component serves only the error text.
std::int64_t nodeIdOf(const RegistryConnection::Row& row, const std::string& component) {
    if (const auto* id = std::get_if<std::int64_t>(&row.at(0))) {
        return *id;
    }
    throw SqlError(SQLITE_MISMATCH, "the node_id of key \"" + component + "\" is not an integer but " +
                                        describeSqlValue(row.at(0)));
}

}  // namespace

OfficeRegistry::OfficeRegistry()
    : OfficeRegistry(Options{.databasePath = OfficeContainer::shared().registrationDatabaseURL(),
                             .installedPpamPath = OfficeContainer::shared().installedPpamURL()},
                     platform::log::Logger("OfficeRegistry")) {}

OfficeRegistry::OfficeRegistry(Options options, platform::log::Logger log)
    : options_(std::move(options)), log_(std::move(log)) {}

// Takes the time from the clock in the options and returns it as a vector, the blob form that
// SqlValue can bind.
std::vector<unsigned char> OfficeRegistry::writeTimeNow() const {
    const auto bytes = registryFileTimeBytes(registryFileTime(options_.now()));
    return {bytes.begin(), bytes.end()};
}

RegistryConnection OfficeRegistry::open(OpenMode mode) const {
    return RegistryConnection::open(options_.databasePath, mode, options_.accessCheck, options_.busyTimeout);
}

// The writers call this before opening, so that a missing file is reported as
// unableToOpenRegistryFile; mapWriteErrors() would pass SQLite's own "cannot open" error on
// untranslated.
void OfficeRegistry::checkDatabaseExists() const {
    std::error_code ignored;
    // exists() follows symbolic links, so a dangling link counts as missing.
    if (!std::filesystem::exists(options_.databasePath, ignored)) {
        throw OfficeRegistryError::unableToOpenRegistryFile("The registry file doesn't exist.");
    }
}

// Walks the path one component at a time, each id found becoming the parent of the next lookup.
// For "Software\Microsoft", "Software" is looked up under -1, and "Microsoft" under the id that
// this gives. Autocreate needs a read-write connection.
std::int64_t OfficeRegistry::getKeyNodeId(RegistryConnection& db, const std::string& key,
                                          bool autocreate) const {
    std::int64_t parent = -1;
    for (const std::string& component : splitKey(key)) {
        const QueryExpression lookup = keyLookup(parent, component);
        if (auto row = db.first(lookup)) {
            parent = nodeIdOf(*row, component);
            continue;
        }
        if (!autocreate) {
            // The printed lookup shows the component at which the walk stopped; the getters log
            // it.
            throw OfficeRegistryError::hkcuNodeNotFound(lookup.description());
        }
        log_.info("Creating the " + component + " subkey in key " + key + ".");
        db.run({R"(INSERT INTO "HKEY_CURRENT_USER" ("parent_id", "name", "write_time") VALUES (?, ?, ?))",
                {parent, component, writeTimeNow()}});
        // Read back rather than taken from the row id: only a table that declares node_id its integer key
        // fills it in, and a key made without one could be written but never found again.
        const auto created = db.first(lookup);
        if (!created) {
            throw SqlError(SQLITE_MISMATCH,
                           "the key \"" + component + "\" cannot be found after it was created");
        }
        parent = nodeIdOf(*created, component);
    }
    return parent;
}

std::optional<std::string> OfficeRegistry::getStringValue(const std::string& name) const {
    RegistryConnection db = open(OpenMode::readOnly);
    // Autocreate must stay off here, because the connection is read-only.
    const std::int64_t node = getKeyNodeId(db, kAddinKey, false);
    auto row = db.first(
        {R"(SELECT "value" FROM "HKEY_CURRENT_USER_values" WHERE ("node_id" = ?) AND ("name" = ?) LIMIT 1)",
         {node, name}});
    if (!row) {
        return std::nullopt;
    }
    const SqlValue& value = row->at(0);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    // An integer is returned in decimal, so the "AutoLoad" that registerAddin() writes reads as
    // "1".
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    // A NULL or binary value has no text form.
    return std::nullopt;
}

std::optional<std::string> OfficeRegistry::getRegisteredAddinPath() const {
    // The handlers for OfficeRegistryError and SqlError must stand before the one for
    // std::exception, their common base, or it would take their errors and return nullopt for all
    // of them.
    try {
        return getStringValue("Path");
    } catch (const OfficeRegistryError& error) {
        if (error.kind() != OfficeRegistryError::Kind::hkcuNodeNotFound) {
            throw;
        }
        log_.info("Add-in path is not registered. Expression " + error.payload() +
                  " didn't return anything.");
        return std::nullopt;
    } catch (const SqlError& error) {
        // A missing database shows up here, since reading does not call checkDatabaseExists().
        // What a handler throws is not caught by the later handlers of the same try, so it reaches
        // the caller.
        if (error.code() == SQLITE_CANTOPEN) {
            throw OfficeRegistryError::unableToOpenRegistryFile("SQLite was unable to open the file.");
        }
        if (error.code() == SQLITE_AUTH) {
            throw OfficeRegistryError::permissionDenied();
        }
        if (isBusy(error)) {
            throw OfficeRegistryError::registryFileBusy();
        }
        log_.error(std::string("Unable to check the add-in registration.") + " ERROR=" + error.what(),
                   logmeta::metadata({{logmeta::LoggerMetadataKey::error, error}}));
        return std::nullopt;
    } catch (const std::exception& error) {
        log_.error(std::string("Unable to check the add-in registration.") + " ERROR=" + error.what(),
                   logmeta::metadata({{logmeta::LoggerMetadataKey::error, error}}));
        return std::nullopt;
    }
}

// Differs from getRegisteredAddinPath() in one case: SQLITE_CANTOPEN is not singled out, so a
// database that cannot be opened is logged as an error and gives nullopt.
std::optional<std::string> OfficeRegistry::getRegisteredComputerId() const {
    try {
        return getStringValue("ComputerId");
    } catch (const OfficeRegistryError& error) {
        if (error.kind() == OfficeRegistryError::Kind::hkcuNodeNotFound) {
            log_.info("Computer ID is not registered. Expression " + error.payload() +
                      " didn't return anything.");
            return std::nullopt;
        }
        log_.error(std::string("Unable to get the registered computer ID.") + " ERROR=" + error.what(),
                   logmeta::metadata({{logmeta::LoggerMetadataKey::error, error}}));
        return std::nullopt;
    } catch (const SqlError& error) {
        if (error.code() == SQLITE_AUTH) {
            throw OfficeRegistryError::permissionDenied();
        }
        if (isBusy(error)) {
            throw OfficeRegistryError::registryFileBusy();
        }
        log_.error(std::string("Unable to get the registered computer ID.") + " ERROR=" + error.what(),
                   logmeta::metadata({{logmeta::LoggerMetadataKey::error, error}}));
        return std::nullopt;
    } catch (const std::exception& error) {
        log_.error(std::string("Unable to get the registered computer ID.") + " ERROR=" + error.what(),
                   logmeta::metadata({{logmeta::LoggerMetadataKey::error, error}}));
        return std::nullopt;
    }
}

void OfficeRegistry::registerAddin(const std::string& computerId) const {
    mapWriteErrors([&] {
        checkDatabaseExists();
        RegistryConnection db = open(OpenMode::readWrite);
        // Creates whatever part of the key path is missing, so the statements below have a node to
        // refer to.
        const std::int64_t node = getKeyNodeId(db, kAddinKey, true);
        db.run(valueUpsert(node, "Path", kStringType, options_.installedPpamPath.string()));
        db.run(valueUpsert(node, "AutoLoad", kNumberType, std::int64_t{1}));
        db.run(valueUpsert(node, "ComputerId", kStringType, computerId));
        // getKeyNodeId() sets a write time only on keys it creates; a key that already existed
        // gets its new time here.
        db.run({R"(UPDATE "HKEY_CURRENT_USER" SET "write_time" = ? WHERE ("node_id" = ?))",
                {writeTimeNow(), node}});
    });
}

void OfficeRegistry::unregisterAddin() const {
    mapWriteErrors([&] {
        checkDatabaseExists();
        RegistryConnection db = open(OpenMode::readWrite);
        // With autocreate off, an absent key throws hkcuNodeNotFound, so a second unregistration
        // in a row throws instead of doing nothing.
        const std::int64_t node = getKeyNodeId(db, kAddinKey, false);
        // The values go first because they are reached only through the key's node id. If the
        // second delete fails, the key can still be found and the call repeated; in the other
        // order, values could stay behind without a key.
        db.run({R"(DELETE FROM "HKEY_CURRENT_USER_values" WHERE ("node_id" = ?))", {node}});
        db.run({R"(DELETE FROM "HKEY_CURRENT_USER" WHERE ("node_id" = ?))", {node}});
    });
}

}  // namespace tavit::common::officeregistry
