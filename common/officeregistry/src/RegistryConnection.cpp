/*
 * Runs SQL on one SQLite connection. open() tests file access, chooses flags and file name, and
 * sets the lock wait; first() and run() then prepare a statement, bind its values by position and
 * step it. A statement lives for one call only, so first() copies its row out before the statement
 * is finalized. Failed SQLite calls surface as SqlError with SQLite's result code.
 */
#include "tavit/common/officeregistry/RegistryConnection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavit/common/officeregistry/SqlError.h"

namespace tavit::common::officeregistry {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// db is null when SQLite could not even allocate the handle; the text then comes from the code
// alone. Call this while the handle is still open, since the message belongs to it.
[[noreturn]] void throwError(sqlite3* db, int code) {
    // errmsg describes the most recent failure of this connection, which is the one at hand.
    throw SqlError(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

struct Binder {
    sqlite3_stmt* statement;
    int index;

    int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t value) const { return sqlite3_bind_int64(statement, index, value); }
    int operator()(double value) const { return sqlite3_bind_double(statement, index, value); }
    int operator()(const std::string& value) const {
        // The explicit length keeps embedded zero bytes, and SQLITE_TRANSIENT makes SQLite copy
        // the text, so the statement does not depend on the query's lifetime.
        return sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    int operator()(const SqlBlob& value) const {
        return sqlite3_bind_blob64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT);
    }
};

Statement prepare(sqlite3* db, const QueryExpression& query) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in the SQL is compiled: the tail pointer is null, so anything after
    // it goes unnoticed.
    int rc = sqlite3_prepare_v2(db, query.sql.c_str(), static_cast<int>(query.sql.size()), &raw, nullptr);
    // Owned before the result is checked, so each throw below finalizes the statement.
    Statement statement(raw);
    if (rc != SQLITE_OK) {
        throwError(db, rc);
    }
    // SQLite treats an unbound parameter as NULL, so a missing value would otherwise run quietly
    // with the wrong meaning.
    if (sqlite3_bind_parameter_count(raw) != static_cast<int>(query.bindings.size())) {
        throw SqlError(SQLITE_RANGE, "wrong number of bound values for: " + query.sql);
    }
    for (std::size_t i = 0; i < query.bindings.size(); ++i) {
        // SQLite counts parameters from 1: bindings[0] goes to index 1.
        rc = std::visit(Binder{raw, static_cast<int>(i) + 1}, query.bindings[i]);
        if (rc != SQLITE_OK) {
            throwError(db, rc);
        }
    }
    return statement;
}

SqlValue columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_TEXT: {
            // The text is fetched before its size, because fetching may convert the value to UTF-8
            // and the size must be that of the converted form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // SQLite returns a null pointer for a zero-length blob. It becomes an empty SqlBlob,
            // distinct from SQL NULL, which takes the default case.
            return bytes == nullptr ? SqlBlob{} : SqlBlob(bytes, bytes + size);
        }
        default:
            return std::monostate{};
    }
}

}  // namespace

namespace {

// "file:" URI of the path, read-only and immutable; every byte but the unreserved ones and "/" escaped.
std::string immutableUri(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.string()) {
        // Unsigned, because a negative char is undefined for isalnum and would give a wrong table
        // index. Byte 0xC3 splits into 12 and 3 and is written as %C3.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 0xf]);
        }
    }
    // A "?" in the path is already %3F here, so this one starts the parameters. With immutable=1
    // SQLite takes no locks and looks for no log.
    return uri + "?mode=ro&immutable=1";
}

// The file's header says write-ahead logging (format versions 2 at offsets 18 and 19).
bool inWriteAheadLogMode(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char header[20] = {};
    // A missing file or one shorter than 20 bytes fails the read and counts as not in this mode,
    // leaving the ordinary open to report any problem.
    return file.read(header, sizeof header) && header[18] == 2 && header[19] == 2;
}

}  // namespace

int posixAccessCheck(const std::filesystem::path& path, int accessMode) {
    return ::access(path.c_str(), accessMode) == 0 ? 0 : errno;
}

void RegistryConnection::Closer::operator()(sqlite3* db) const {
    // The v2 form puts off the real close until any statement still open is finalized.
    sqlite3_close_v2(db);
}

RegistryConnection RegistryConnection::open(const std::filesystem::path& path, OpenMode mode,
                                            const AccessCheck& accessCheck,
                                            std::chrono::milliseconds busyTimeout) {
    const int accessMode = mode == OpenMode::readOnly ? R_OK : (R_OK | W_OK);
    // Only a refusal stops here; other errors, such as a missing file, are left to
    // sqlite3_open_v2. Without this test a read-write open of a write-protected file could fall
    // back to read-only and fail only at the first write.
    if (int error = accessCheck(path, accessMode); error == EACCES || error == EPERM) {
        throw SqlError(SQLITE_AUTH,
                       "access to the database file was refused: " + std::string(std::strerror(error)));
    }

    // SQLITE_OPEN_CREATE is left out, so a missing file is an error instead of a new empty
    // database.
    int flags =
        (mode == OpenMode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    std::string name = path.string();
    std::error_code ignored;
    if (mode == OpenMode::readOnly && inWriteAheadLogMode(path) &&
        !std::filesystem::exists(name + "-wal", ignored)) {
        // A reader of a write-ahead-log database would otherwise make the log and its index beside it
        // (owned by whoever reads). Without a log, every committed change is in the file itself, which is
        // then read as it is. A database in the older journal mode makes no file for a reader.
        name = immutableUri(path);
        // Without this flag SQLite may take the whole "file:" text as a plain file name.
        flags |= SQLITE_OPEN_URI;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // The handle exists even when the open failed and must be closed either way.
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK) {
        throwError(db.get(), rc);
    }
    // Without it a statement fails at once when another process holds a lock, however briefly.
    sqlite3_busy_timeout(db.get(), static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
                                       busyTimeout.count(), 0, INT_MAX)));
    return RegistryConnection(std::move(db));
}

std::optional<RegistryConnection::Row> RegistryConnection::first(const QueryExpression& query) {
    Statement statement = prepare(db_.get(), query);
    int rc = sqlite3_step(statement.get());
    // Done on the first step means the query matched no row, which is a normal answer and not an
    // error.
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        throwError(db_.get(), rc);
    }
    Row row;
    const int columns = sqlite3_column_count(statement.get());
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        row.push_back(columnValue(statement.get(), column));
    }
    return row;
}

void RegistryConnection::run(const QueryExpression& statementExpression) {
    Statement statement = prepare(db_.get(), statementExpression);
    int rc = sqlite3_step(statement.get());
    // Rows are discarded, but stepping must go on: a statement has finished its work only at
    // SQLITE_DONE.
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement.get());
    }
    if (rc != SQLITE_DONE) {
        throwError(db_.get(), rc);
    }
}

std::int64_t RegistryConnection::lastInsertRowId() const {
    // Kept per connection, so inserts by other processes do not alter it; it is 0 before the first
    // insert and should be read before the next one.
    return sqlite3_last_insert_rowid(db_.get());
}

}  // namespace tavit::common::officeregistry
