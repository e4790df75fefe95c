// Office's registration database as PowerPoint's first start leaves it: its two tables, empty.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace tavit::testing {

inline constexpr const char* kOfficeRegistrationSchema =
    "CREATE TABLE HKEY_CURRENT_USER (node_id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT, "
    "write_time BLOB);"
    "CREATE TABLE HKEY_CURRENT_USER_values (node_id INTEGER, name TEXT, type INTEGER, value, "
    "UNIQUE (node_id, name));";

// Creates the database at `path`, and its folder; throws std::runtime_error when it cannot.
inline void createOfficeRegistrationDatabase(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, kOfficeRegistrationSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!made)
        throw std::runtime_error("cannot make Office's registration database at " + path.string());
}

}  // namespace tavit::testing
