// One connection to the registration database, owned for the length of one registry operation.
//
// Connections use SQLite's serialised threading mode and never create the database file. Every value
// reaches SQLite as a bound parameter.
//
// Permission: on this platform SQLite reports a file it may not open as "unable to open" (14), the same
// as a missing file, and reports authorisation denial (23) only from an authoriser callback. So that a
// refused file surfaces as a permission failure, open() first asks the operating system whether the
// process may read (and, for a read-write connection, write) the file; a refusal (EACCES or EPERM) is
// reported as an SqlError with the result code 23. Any other answer (a missing file, a path through a
// non-directory) leaves the decision to SQLite.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavit/common/officeregistry/QueryExpression.h"

struct sqlite3;

namespace tavit::common::officeregistry {

enum class OpenMode { readOnly, readWrite };

// Asks whether the process may access a path with the access() mode bits given; returns 0 when it may,
// else the errno value.
using AccessCheck = std::function<int(const std::filesystem::path& path, int accessMode)>;

// access(2) itself.
int posixAccessCheck(const std::filesystem::path& path, int accessMode);

class RegistryConnection {
  public:
    using Row = std::vector<SqlValue>;

    // How long a statement waits for a lock that another connection holds before failing with SQLITE_BUSY.
    // Office holds its locks for single short writes; a few seconds outlast them without stalling a caller
    // for long when something keeps the file locked.
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{3000};

    // Throws SqlError when the database cannot be opened.
    static RegistryConnection open(const std::filesystem::path& path, OpenMode mode,
                                   const AccessCheck& accessCheck = posixAccessCheck,
                                   std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);

    // The first row of a query, or nullopt when it has none. Throws SqlError.
    std::optional<Row> first(const QueryExpression& query);
    // Runs a statement that returns no rows. Throws SqlError.
    void run(const QueryExpression& statement);
    // The row id of the last successful insert on this connection.
    std::int64_t lastInsertRowId() const;

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };

    explicit RegistryConnection(std::unique_ptr<sqlite3, Closer> db) : db_(std::move(db)) {}

    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace tavit::common::officeregistry
