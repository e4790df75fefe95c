/*
 * Runs OfficeRegistry against real SQLite files in a temporary directory, covering registration,
 * unregistration, the two lookups and their failures. The tests prepare and inspect the file
 * through a separate connection, Fixture, so that results don't rest on the code being tested.
 * Time, access check and log are injected by the test class, which makes write times exact and
 * refusals reproducible. Connections are often short-lived temporaries on purpose: one left open
 * would keep locks or a write-ahead log alive and change what the next step sees.
 */
#include "tavit/common/officeregistry/OfficeRegistry.h"
#include "tavit/log/CaptureLogHandler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tavit/common/officeregistry/OfficeRegistryError.h"
#include "tavit/common/officeregistry/RegistryFileTime.h"
#include "tavit/common/officeregistry/SqlError.h"
#include "tavit/testing/OfficeDatabase.h"

namespace tavit::common::officeregistry {
namespace {

namespace fs = std::filesystem;
using platform::log::CaptureLogHandler;
using platform::log::Level;
using std::chrono::system_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Owns a freshly made directory and deletes it with its contents at the end of the test. A copy
// would delete the same directory twice, so it is held as a member and reached through path().
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may
        // change; a unique name keeps parallel runs apart.
        std::string pattern = (fs::temp_directory_path() / "officeregistry-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overloads keep a failed clean-up from throwing out of the destructor. The
        // owner's permissions come back first, since entries can't be removed from a directory
        // without write and search rights.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Direct access to the fixture database, independent of the code under test.
class Fixture {
  public:
    // sqlite3_open creates a missing file, which is how the test class first makes its database. A
    // test that needs the file absent must therefore not open a Fixture after removing it.
    explicit Fixture(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
    ~Fixture() { sqlite3_close(db_); }

    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        // The message was allocated by SQLite and has to be freed by it; after a success the
        // pointer is null, which sqlite3_free accepts.
        sqlite3_free(error);
    }
    // Every row of a query, each column as text (blobs in hex).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::vector<std::vector<std::string>> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The type has to be asked before the value is fetched as text, because that fetch
                // may convert the column and leave its type undefined.
                if (sqlite3_column_type(statement, i) == SQLITE_BLOB) {
                    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, i));
                    std::string hex;
                    for (int b = 0; b < sqlite3_column_bytes(statement, i); ++b) {
                        // Two digits and the terminating zero. A blob x'00' comes out as "00", in
                        // the upper-case form that SQLite's hex() also gives.
                        char two[3];
                        std::snprintf(two, sizeof two, "%02X", bytes[b]);
                        hex += two;
                    }
                    row.push_back(hex);
                } else {
                    const auto* text = sqlite3_column_text(statement, i);
                    // SQL NULL has no text pointer and is shown as the word NULL, so a row holding
                    // that word as text would look the same. An empty string stays empty.
                    row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
                }
            }
            result.push_back(row);
        }
        sqlite3_finalize(statement);
        return result;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Reads the file as raw bytes, which lets a test prove that an operation wrote nothing, not even
// in SQLite's own header.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the expected write_time in the form hex() returns. It uses the library's own conversion,
// so a comparison shows which moment was stored and does not test the encoding itself.
std::string hexFileTime(system_clock::time_point time) {
    std::string hex;
    for (unsigned char byte : registryFileTimeBytes(registryFileTime(time))) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", byte);
        hex += two;
    }
    return hex;
}

// Gives each test its own database, clock and captured log. The registries made by registry() are
// new objects, but they read the same now_ and write to the same log_, so a test may build one per
// call and still follow a sequence.
class OfficeRegistryTest : public ::testing::Test {
  protected:
    // The temporary Fixture closes at the end of the statement, leaving the empty tables in the
    // file and no connection open.
    OfficeRegistryTest() { Fixture(database()).exec(tavit::testing::kOfficeRegistrationSchema); }

    fs::path database() const { return dir_.path() / "MicrosoftRegistrationDB.reg"; }

    OfficeRegistry registry(AccessCheck check = posixAccessCheck) {
        // The clock captures this and reads now_ at each call, so moving now_ also moves the time
        // of a registry built earlier. The registry must not outlive the test object.
        return OfficeRegistry({.databasePath = database(),
                               .installedPpamPath = "/home/u/Add-Ins/TavitAddin.ppam",
                               .now = [this] { return now_; },
                               .accessCheck = std::move(check)},
                              platform::log::Logger("OfficeRegistry", log_));
    }

    // Adds the add-in key with its full path of parents, as a registration would leave it.
    void addAddinKey() {
        // Each row's parent is the row before it and the first has -1, so the add-in key is node
        // 7, the number a registration into empty tables gives it too. No values are added, which
        // is the state the missing-value tests need.
        Fixture db(database());
        db.exec(
            R"(INSERT INTO HKEY_CURRENT_USER VALUES (1, -1, 'Software', x'00'), (2, 1, 'Microsoft', x'00'),
                   (3, 2, 'Office', x'00'), (4, 3, '16.0', x'00'), (5, 4, 'PowerPoint', x'00'),
                   (6, 5, 'AddIns', x'00'), (7, 6, 'TavitAddin', x'00'))");
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& record : log_->records()) {
            result.push_back(record.message);
        }
        return result;
    }

    TempDir dir_;
    // A fixed moment, so that stored write times can be compared exactly.
    system_clock::time_point now_ = system_clock::time_point(std::chrono::seconds(1'700'000'000));
    std::shared_ptr<CaptureLogHandler> log_ = std::make_shared<CaptureLogHandler>();
};

// On empty tables the seven parts of the key path become nodes 1 to 7, each the child of the one
// before and stamped with the same time. The three values hang on the last node, 7. One message is
// logged per key made, naming the part and the full path.
TEST_F(OfficeRegistryTest, RegistrationCreatesTheKeyPathAndWritesTheThreeValues) {
    registry().registerAddin("C0FFEE-1");

    Fixture db(database());
    const std::string now = hexFileTime(now_);
    EXPECT_EQ(
        db.rows("SELECT node_id, parent_id, name, hex(write_time) FROM HKEY_CURRENT_USER ORDER BY node_id"),
        (std::vector<std::vector<std::string>>{{"1", "-1", "Software", now},
                                               {"2", "1", "Microsoft", now},
                                               {"3", "2", "Office", now},
                                               {"4", "3", "16.0", now},
                                               {"5", "4", "PowerPoint", now},
                                               {"6", "5", "AddIns", now},
                                               {"7", "6", "TavitAddin", now}}));
    // typeof shows how SQLite stored the value, not just how it prints: AutoLoad, of type 4, is a
    // real integer, and the two values of type 1 are text.
    EXPECT_EQ(
        db.rows(
            "SELECT node_id, name, type, typeof(value), value FROM HKEY_CURRENT_USER_values ORDER BY name"),
        (std::vector<std::vector<std::string>>{
            {"7", "AutoLoad", "4", "integer", "1"},
            {"7", "ComputerId", "1", "text", "C0FFEE-1"},
            {"7", "Path", "1", "text", "/home/u/Add-Ins/TavitAddin.ppam"}}));
    const std::string key = R"(Software\Microsoft\Office\16.0\PowerPoint\AddIns\TavitAddin)";
    EXPECT_THAT(messages(), ElementsAre("Creating the Software subkey in key " + key + ".",
                                        "Creating the Microsoft subkey in key " + key + ".",
                                        "Creating the Office subkey in key " + key + ".",
                                        "Creating the 16.0 subkey in key " + key + ".",
                                        "Creating the PowerPoint subkey in key " + key + ".",
                                        "Creating the AddIns subkey in key " + key + ".",
                                        "Creating the TavitAddin subkey in key " + key + "."));
}

// Registering again has to replace the values instead of adding rows beside them: still three
// values and seven keys. Just the add-in's own key gets the time 90 seconds later.
TEST_F(OfficeRegistryTest, RegisteringTwiceRewritesTheSameThreeRowsWithANewerWriteTime) {
    const auto first = now_;
    registry().registerAddin("first-id");
    now_ += std::chrono::seconds(90);
    registry().registerAddin("second-id");

    Fixture db(database());
    EXPECT_EQ(
        db.rows("SELECT name, value FROM HKEY_CURRENT_USER_values WHERE node_id = 7 ORDER BY name"),
        (std::vector<std::vector<std::string>>{
            {"AutoLoad", "1"}, {"ComputerId", "second-id"}, {"Path", "/home/u/Add-Ins/TavitAddin.ppam"}}));
    EXPECT_EQ(db.rows("SELECT count(*) FROM HKEY_CURRENT_USER_values")[0][0], "3");
    EXPECT_EQ(db.rows("SELECT count(*) FROM HKEY_CURRENT_USER")[0][0], "7");
    EXPECT_EQ(db.rows("SELECT hex(write_time) FROM HKEY_CURRENT_USER WHERE name = 'TavitAddin'")[0][0],
              hexFileTime(now_));
    // Parents keep the time they were created with.
    EXPECT_EQ(db.rows("SELECT hex(write_time) FROM HKEY_CURRENT_USER WHERE name = 'AddIns'")[0][0],
              hexFileTime(first));
    // The log is shared by both registrations, so seven messages in total are the ones from the
    // first.
    EXPECT_EQ(messages().size(), 7U) << "the second registration created no key";
}

TEST_F(OfficeRegistryTest, RegistrationStoresHostileTextVerbatim) {
    // Pasted into a statement, this text would end its string literal and drop the key table.
    // Reading it back unchanged shows that it was stored as a value and that the table is still
    // there.
    const std::string hostile = R"(x'); DROP TABLE "HKEY_CURRENT_USER"; --)";
    registry().registerAddin(hostile);
    EXPECT_EQ(registry().getRegisteredComputerId(), hostile);
}

// The literal stands for A, two backslashes and B, which splits into three parts with an empty one
// in the middle. The empty part gets a node of its own instead of being skipped.
TEST_F(OfficeRegistryTest, AnEmptyPathComponentIsAKeyWithAnEmptyName) {
    auto reg = registry();
    auto db = RegistryConnection::open(database(), OpenMode::readWrite);
    // The last argument decides whether missing keys are made; the lookup that follows passes
    // false and must find the same node.
    const auto created = reg.getKeyNodeId(db, "A\\\\B", true);
    EXPECT_EQ(reg.getKeyNodeId(db, "A\\\\B", false), created);
    // quote() makes the empty name visible as ''.
    EXPECT_EQ(
        Fixture(database()).rows("SELECT parent_id, quote(name) FROM HKEY_CURRENT_USER ORDER BY node_id"),
        (std::vector<std::vector<std::string>>{{"-1", "'A'"}, {"1", "''"}, {"2", "'B'"}}));
    // B hangs below the empty key, node 2, and not below A, node 1, so the path with a single
    // backslash is a different one and is not found.
    EXPECT_THROW(reg.getKeyNodeId(db, "A\\B", false), OfficeRegistryError);
}

TEST_F(OfficeRegistryTest, UnregisteringRemovesTheKeyAndAllItsValuesButNotItsParents) {
    registry().registerAddin("id");
    // One value goes on the add-in's key, node 7, and one on its parent, node 6. The first must
    // vanish although no registration wrote it; the second must stay.
    Fixture(database())
        .exec("INSERT INTO HKEY_CURRENT_USER_values VALUES (7, 'Foreign', 1, 'x'), (6, 'Other', 1, 'y')");

    registry().unregisterAddin();

    Fixture db(database());
    EXPECT_EQ(db.rows("SELECT node_id, name FROM HKEY_CURRENT_USER_values"),
              (std::vector<std::vector<std::string>>{{"6", "Other"}}));
    EXPECT_EQ(db.rows("SELECT name FROM HKEY_CURRENT_USER WHERE node_id >= 6"),
              (std::vector<std::vector<std::string>>{{"AddIns"}}));
}

TEST_F(OfficeRegistryTest, UnregisteringAMissingKeyFailsAndDeletesNothing) {
    // Just the first key exists, so the search stops at Microsoft below node 1, the pair the
    // error's payload has to show. The value on node 1 is there to be lost if the failed call
    // deleted too much.
    Fixture(database()).exec(R"(INSERT INTO HKEY_CURRENT_USER VALUES (1, -1, 'Software', x'00');
                                INSERT INTO HKEY_CURRENT_USER_values VALUES (1, 'Keep', 1, 'me'))");
    const std::string before = fileBytes(database());

    try {
        registry().unregisterAddin();
        FAIL() << "expected hkcuNodeNotFound";
    } catch (const OfficeRegistryError& error) {
        EXPECT_EQ(error.kind(), OfficeRegistryError::Kind::hkcuNodeNotFound);
        EXPECT_THAT(error.payload(), HasSubstr("[1, 'Microsoft']"));
        EXPECT_THAT(error.what(), HasSubstr("Unable to find HKCU node. SQL expression: SELECT"));
    }
    EXPECT_EQ(fileBytes(database()), before);
}

// SQLite can create a database on opening it, which would leave an empty registry behind. Both
// writes must report the file as missing, and the check after each one makes sure it is still
// absent.
TEST_F(OfficeRegistryTest, WritesRefuseAMissingDatabaseWithoutCreatingIt) {
    fs::remove(database());
    for (bool isRegister : {true, false}) {
        SCOPED_TRACE(isRegister ? "register" : "unregister");
        try {
            isRegister ? registry().registerAddin("id") : registry().unregisterAddin();
            FAIL() << "expected unableToOpenRegistryFile";
        } catch (const OfficeRegistryError& error) {
            EXPECT_EQ(error.kind(), OfficeRegistryError::Kind::unableToOpenRegistryFile);
            EXPECT_STREQ(error.what(),
                         "Unable to open the Office registry file. The registry file doesn't exist.");
        }
        EXPECT_FALSE(fs::exists(database()));
    }
}

// A key without a Path value reads as nothing and stays silent. That differs from a missing key,
// which is logged at info level.
TEST_F(OfficeRegistryTest, RegisteredPathReadsNothingWithoutLoggingWhenTheValueIsMissing) {
    addAddinKey();
    EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
    EXPECT_TRUE(messages().empty());

    registry().registerAddin("id");
    EXPECT_EQ(registry().getRegisteredAddinPath(), "/home/u/Add-Ins/TavitAddin.ppam");
}

TEST_F(OfficeRegistryTest, ReadingAWriteAheadLogDatabaseLeavesNoFileBesideIt) {
    addAddinKey();
    registry().registerAddin("id");
    // The journal mode is stored in the file and so outlasts this connection, which closes at the
    // end of the statement.
    Fixture(database()).exec("PRAGMA journal_mode=WAL;");
    // The last connection to close folds the log into the file and removes it.
    ASSERT_FALSE(fs::exists(database().string() + "-wal"));
    // Opening such a database normally puts -wal and -shm files beside it; the listing below
    // proves that the read leaves neither behind.
    EXPECT_EQ(registry().getRegisteredAddinPath(), "/home/u/Add-Ins/TavitAddin.ppam");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ElementsAre("MicrosoftRegistrationDB.reg"));

    // With a log of changes not yet folded in, the reader sees them.
    Fixture writer(database());
    // Without automatic checkpoints, and with writer still open, the update stays in the -wal
    // file. A reader looking at the main file alone would still return the old path.
    writer.exec("PRAGMA wal_autocheckpoint=0;");
    writer.exec("UPDATE HKEY_CURRENT_USER_values SET value = '/elsewhere.ppam' WHERE name = 'Path';");
    ASSERT_TRUE(fs::exists(database().string() + "-wal"));
    EXPECT_EQ(registry().getRegisteredAddinPath(), "/elsewhere.ppam");
}

// The search starts below parent -1, so on empty tables it is the lookup of Software that fails,
// and its arguments appear in the message.
TEST_F(OfficeRegistryTest, RegisteredPathOfAMissingKeyIsLoggedAsNotRegistered) {
    EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
    ASSERT_EQ(log_->records().size(), 1U);
    EXPECT_EQ(log_->records()[0].level, Level::info);
    EXPECT_THAT(
        log_->records()[0].message,
        ::testing::MatchesRegex("Add-in path is not registered\\. Expression SELECT .*\\[-1, 'Software'\\] "
                                "didn't return anything\\."));
}

TEST_F(OfficeRegistryTest, RegisteredPathMapsOpenFailures) {
    // A path through a regular file fails with ENOTDIR: SQLite cannot open it, and that is not a
    // permission problem.
    fs::remove(database());
    std::ofstream(dir_.path() / "plain-file") << "x";
    const fs::path underFile = dir_.path() / "plain-file" / "MicrosoftRegistrationDB.reg";

    // An access check returns 0 or an errno value. The two refusals use database(), which was
    // removed above, so the result of the check and not the state of the file picks
    // permissionDenied; EACCES and EPERM count alike.
    struct Case {
        const char* name;
        fs::path path;
        AccessCheck check;
        OfficeRegistryError::Kind kind;
    };
    const Case cases[] = {
        {"missing file", database(), posixAccessCheck, OfficeRegistryError::Kind::unableToOpenRegistryFile},
        {"path under a file", underFile, posixAccessCheck,
         OfficeRegistryError::Kind::unableToOpenRegistryFile},
        {"access refused", database(), [](const fs::path&, int) { return EACCES; },
         OfficeRegistryError::Kind::permissionDenied},
        {"operation not permitted", database(), [](const fs::path&, int) { return EPERM; },
         OfficeRegistryError::Kind::permissionDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeRegistry reg({.databasePath = c.path, .installedPpamPath = "/p", .accessCheck = c.check},
                           platform::log::Logger("OfficeRegistry", log_));
        try {
            reg.getRegisteredAddinPath();
            FAIL() << "expected a failure";
        } catch (const OfficeRegistryError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            // A read carries SQLite's own failure in the payload, whereas the writes say that the
            // file doesn't exist; the kind is the same.
            if (c.kind == OfficeRegistryError::Kind::unableToOpenRegistryFile) {
                EXPECT_EQ(error.payload(), "SQLite was unable to open the file.");
            }
        }
    }
    // These failures are thrown to the caller and not logged as well.
    EXPECT_TRUE(messages().empty());
}

// The file opens but its content is refused with SQLite's code 26. Unlike a failure to open, this
// is logged at error level, with the error in the metadata, and the caller just gets nothing.
TEST_F(OfficeRegistryTest, RegisteredPathLogsOtherDatabaseErrorsAndReadsNothing) {
    std::ofstream(database(), std::ios::trunc)
        << "this is not a database, only text that is long enough to be read";
    EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
    const auto records = log_->records();
    ASSERT_EQ(records.size(), 1U);
    const auto& record = records[0];
    EXPECT_EQ(record.level, Level::error);
    EXPECT_THAT(record.message,
                HasSubstr("Unable to check the add-in registration. ERROR=file is not a database"));
    EXPECT_THAT(record.metadata.at("Error").string(), HasSubstr("file is not a database (code: 26)"));
}

TEST_F(OfficeRegistryTest, WritesReportARefusedDatabaseAsPermissionDenied) {
    // Refuses only when write access is asked for, so the test passes only if both operations ask
    // for it before they touch the file.
    const auto refuse = [](const fs::path&, int mode) { return (mode & W_OK) != 0 ? EACCES : 0; };
    for (bool isRegister : {true, false}) {
        try {
            isRegister ? registry(refuse).registerAddin("id") : registry(refuse).unregisterAddin();
            FAIL() << "expected permissionDenied";
        } catch (const OfficeRegistryError& error) {
            EXPECT_EQ(error.kind(), OfficeRegistryError::Kind::permissionDenied);
            EXPECT_STREQ(error.what(), "Permission denied to Office registry file.");
        }
    }
}

TEST_F(OfficeRegistryTest, ComputerIdReadsTheRegisteredValueAndLeavesTheFileUnchanged) {
    registry().registerAddin("5D9B3C1E-0000-4000-8000-000000000001");
    const std::string before = fileBytes(database());
    // The modification time also catches a write that happens to put back the same bytes.
    const auto modified = fs::last_write_time(database());

    EXPECT_EQ(registry().getRegisteredComputerId(), "5D9B3C1E-0000-4000-8000-000000000001");
    EXPECT_EQ(fileBytes(database()), before);
    EXPECT_EQ(fs::last_write_time(database()), modified);
}

// A missing key is logged once at info level; a key that exists without the value adds no message,
// so the count stays at one.
TEST_F(OfficeRegistryTest, ComputerIdOfAMissingKeyOrRowIsNone) {
    const std::string before = fileBytes(database());
    EXPECT_EQ(registry().getRegisteredComputerId(), std::nullopt);
    EXPECT_EQ(fileBytes(database()), before) << "a read never creates keys";
    ASSERT_EQ(log_->records().size(), 1U);
    EXPECT_EQ(log_->records()[0].level, Level::info);
    EXPECT_THAT(log_->records()[0].message,
                ::testing::MatchesRegex(
                    "Computer ID is not registered\\. Expression SELECT .* didn't return anything\\."));

    addAddinKey();
    EXPECT_EQ(registry().getRegisteredComputerId(), std::nullopt);
    EXPECT_EQ(log_->records().size(), 1U) << "a missing row is not logged";
}

// Here the missing file is logged and read as none, whereas getRegisteredAddinPath throws for the
// same state.
TEST_F(OfficeRegistryTest, ComputerIdLogsOtherFailuresAndReadsNone) {
    fs::remove(database());
    EXPECT_EQ(registry().getRegisteredComputerId(), std::nullopt);
    ASSERT_EQ(log_->records().size(), 1U);
    EXPECT_EQ(log_->records()[0].level, Level::error);
    EXPECT_THAT(log_->records()[0].message, HasSubstr("Unable to get the registered computer ID. ERROR="));
    EXPECT_EQ(log_->records()[0].metadata.count("Error"), 1U);
}

// A refusal is thrown even by this lookup, which logs a missing file and carries on, so a caller
// can tell a lack of permission from a computer ID that isn't registered.
TEST_F(OfficeRegistryTest, ComputerIdOfAnInjectedRefusalIsPermissionDenied) {
    addAddinKey();
    auto reg = registry([](const fs::path&, int) { return EACCES; });
    try {
        reg.getRegisteredComputerId();
        FAIL() << "expected permissionDenied";
    } catch (const OfficeRegistryError& error) {
        EXPECT_EQ(error.kind(), OfficeRegistryError::Kind::permissionDenied);
    }
}

// The real operating-system refusal: a file the process may not read. Root passes every mode check,
// so as root the read runs in a child that has given up root; otherwise the file's mode is enough.
TEST_F(OfficeRegistryTest, ComputerIdOfAFileTheProcessMayNotReadIsPermissionDenied) {
    registry().registerAddin("id");
    // Must be read before the mode is taken away, since afterwards the test itself may be unable
    // to open the file.
    const std::string before = fileBytes(database());
    // mkdtemp leaves the directory to its owner alone. The child under another user needs the
    // search right, or it would be stopped at the directory and never meet the mode of the file.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(database(), fs::perms::none);

    // Turns the result into a number because a child process can hand back little more than its
    // exit status. A lookup that returns without throwing, with or without a value, gives 1.
    auto readOutcome = [this]() -> int {
        try {
            registry().getRegisteredComputerId();
            return 1;
        } catch (const OfficeRegistryError& error) {
            return error.kind() == OfficeRegistryError::Kind::permissionDenied ? 0 : 2;
        } catch (...) {
            return 3;
        }
    };

    int outcome = 0;
    if (::geteuid() != 0) {
        outcome = readOutcome();
    } else {
        // Root can't be regained once it is given up, so that happens in a child and the test
        // process keeps its rights.
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child leaves through _exit, which runs no destructors or exit handlers; otherwise it
        // would delete the directory the parent still uses.
        if (child == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Status 77 lies outside the codes 0 to 3 of readOutcome, so it can't be
            // taken for a result.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(77);
            }
            ::_exit(readOutcome());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "cannot give up root here";
        }
        outcome = WEXITSTATUS(status);
    }
    EXPECT_EQ(outcome, 0) << "1: read a value, 2: another registry error, 3: another failure";
    // The owner needs read access again for the comparison below.
    fs::permissions(database(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fileBytes(database()), before);
}

// A database whose key table does not declare node_id as an integer key can hold anything there.
TEST_F(OfficeRegistryTest, ANodeIdThatIsNotAnIntegerIsAnSqlError) {
    // One literal for each SQLite storage class except integer: text, real, blob and null.
    for (const char* nodeId : {"'one'", "1.5", "x'01'", "NULL"}) {
        SCOPED_TRACE(nodeId);
        {
            // The inner scope closes this connection before the registry opens its own. The table
            // is made anew on each pass, so just the node under test is in it.
            Fixture db(database());
            db.exec("DROP TABLE HKEY_CURRENT_USER");
            db.exec(
                "CREATE TABLE HKEY_CURRENT_USER (node_id, parent_id INTEGER, name TEXT, write_time BLOB)");
            db.exec(std::string("INSERT INTO HKEY_CURRENT_USER VALUES (") + nodeId +
                    ", -1, 'Software', x'00')");
        }
        // Expects the SqlError itself, with the mismatch code and the name of the key that held
        // the odd value. A different exception or none at all is recorded as a failure without
        // ending the loop.
        const auto expectMismatch = [](auto&& operation) {
            try {
                operation();
                ADD_FAILURE() << "no failure";
            } catch (const SqlError& error) {
                EXPECT_EQ(error.code(), SQLITE_MISMATCH);
                EXPECT_THAT(error.message(), HasSubstr("\"Software\""));
            } catch (const std::exception& error) {
                ADD_FAILURE() << "another failure: " << error.what();
            }
        };
        expectMismatch([this] { registry().getStringValue("Path"); });
        expectMismatch([this] { registry().registerAddin("id"); });
        expectMismatch([this] { registry().unregisterAddin(); });
        // The two lookups catch the same mismatch that getStringValue throws, and answer none.
        EXPECT_EQ(registry().getRegisteredAddinPath(), std::nullopt);
        EXPECT_EQ(registry().getRegisteredComputerId(), std::nullopt);
    }
}

// A key table whose node_id is not its integer key leaves node_id empty in the keys a registration makes:
// the registration fails rather than write values no read finds. The schema is a fuzzer's, one byte off.
TEST_F(OfficeRegistryTest, ARegistrationThatCouldNotBeReadBackFails) {
    {
        Fixture db(database());
        db.exec("DROP TABLE HKEY_CURRENT_USER");
        // SQLite takes the misspelt words as part of a type name and accepts the statement.
        // node_id is then an ordinary column, which stays NULL when an insert leaves it out
        // instead of getting the next number.
        db.exec(
            "CREATE TABLE HKEY_CURRENT_USER (node_id INTEGER PRIMARX KEY, parent_id INTEGER, name TEXT, "
            "write_time BLOB)");
    }
    try {
        registry().registerAddin("id");
        ADD_FAILURE() << "the registration succeeded";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.code(), SQLITE_MISMATCH);
        EXPECT_THAT(error.message(), HasSubstr("\"Software\""));
    }
    EXPECT_EQ(registry().getRegisteredComputerId(), std::nullopt);
}

// Another connection holds the database locked, as Office does while it writes.
TEST_F(OfficeRegistryTest, ABusyDatabaseIsWaitedForAndThenReportedBusy) {
    // Has to come before the lock: it supplies the path read at the end and the seven messages
    // counted there.
    registry().registerAddin("id");
    // Only the waiting time varies; clock and access check keep their defaults.
    const auto withTimeout = [this](std::chrono::milliseconds timeout) {
        return OfficeRegistry({.databasePath = database(),
                               .installedPpamPath = "/home/u/Add-Ins/TavitAddin.ppam",
                               .busyTimeout = timeout},
                              platform::log::Logger("OfficeRegistry", log_));
    };
    Fixture holder(database());
    // An exclusive transaction shuts out readers as well as writers here, because the file is not
    // in write-ahead mode, so the two lookups are blocked too.
    holder.exec("BEGIN EXCLUSIVE");

    const std::pair<const char*, std::function<void(const OfficeRegistry&)>> operations[] = {
        {"path", [](const OfficeRegistry& reg) { reg.getRegisteredAddinPath(); }},
        {"computer id", [](const OfficeRegistry& reg) { reg.getRegisteredComputerId(); }},
        {"register", [](const OfficeRegistry& reg) { reg.registerAddin("other"); }},
        {"unregister", [](const OfficeRegistry& reg) { reg.unregisterAddin(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        try {
            // Twenty milliseconds keep the four waits short. The lookups must throw
            // registryFileBusy like the writes, not log it and answer none.
            operation(withTimeout(std::chrono::milliseconds(20)));
            ADD_FAILURE() << "no failure";
        } catch (const OfficeRegistryError& error) {
            EXPECT_EQ(error.kind(), OfficeRegistryError::Kind::registryFileBusy);
        }
    }

    // A lock released within the time-out is waited for.
    std::thread release([&holder] {
        // The lock is held far longer than the 20 milliseconds that failed above and far shorter
        // than the 30 seconds allowed below, so the read succeeds only by waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.exec("COMMIT");
    });
    EXPECT_EQ(withTimeout(std::chrono::seconds(30)).getRegisteredAddinPath(),
              "/home/u/Add-Ins/TavitAddin.ppam");
    // The thread uses holder by reference, so it has to end before holder is destroyed.
    release.join();
    EXPECT_EQ(messages().size(), 7U) << "nothing logged beyond the key creation of the registration";
}

}  // namespace
}  // namespace tavit::common::officeregistry
