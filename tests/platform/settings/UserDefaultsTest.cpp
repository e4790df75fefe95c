/*
 * Exercises a layered settings store against a real file in a fresh folder. A read asks the
 * argument text first, then the stored JSON, then the registered defaults, and the first layer
 * that has the key decides, even when its value has the wrong type. A write merges one key into
 * what the file holds. Tests plant and inspect the file directly through the fixture, so the
 * store's own reading cannot hide a bad write. Threads, child processes, damaged files and missing
 * permissions then show what happens to values already on disk.
 */
#include "tavit/settings/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "TempFolder.h"

namespace tavit::platform::settings {
namespace {

using test::TempFolder;

// The framework builds a new fixture for each test, so no file carries over. Within a test,
// repeated calls of make() give separate stores over the same file.
class UserDefaultsTest : public ::testing::Test {
  protected:
    UserDefaults make(std::vector<std::string> arguments = {}) {
        return UserDefaults("com.tavit.test", {folder.path(), ArgumentDomain::parse(arguments)});
    }
    std::filesystem::path file() const { return folder.path() / "com.tavit.test.json"; }
    // The stream is a temporary, so the text is flushed and the file closed by the end of the
    // statement, before a store reads it.
    void write_file(const std::string& text) const { std::ofstream(file()) << text; }
    // Gives nothing both for a file that cannot be opened and for one that is not JSON; a
    // comparison with an expected document fails in either case.
    std::optional<Json> read_file() const {
        std::ifstream in(file());
        if (!in) {
            return std::nullopt;
        }
        // The last argument turns exceptions off, so bad text comes back as a discarded value.
        Json parsed = Json::parse(in, nullptr, false);
        if (parsed.is_discarded()) {
            return std::nullopt;
        }
        return parsed;
    }

    // The folder's entries other than the domain file.
    std::vector<std::filesystem::path> others() const {
        // Directory order is unspecified, so callers check for emptiness or a count before they
        // use an entry.
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path() != file()) {
                entries.push_back(entry.path());
            }
        }
        return entries;
    }

    TempFolder folder;
};

// `depth` arrays around one number.
std::string nested_arrays(std::size_t depth) {
    // A depth of 2 gives "[[1]]".
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for a child of the test and gives its exit status, or -1 when it did not exit normally.
int exit_status(pid_t child) {
    int status = 0;
    // A child killed by a signal gives -1, which no normal exit status can equal.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Which typed reads see a value: a read of another type gives nothing.
struct TypeCase {
    const char* name;
    Json stored;
    bool as_bool, as_int, as_double, as_string, as_array, as_dictionary;
};

TEST_F(UserDefaultsTest, TypedReadsGiveNothingForAnotherType) {
    // Numbers do not read as booleans, nor booleans as numbers. An integer also reads as a double,
    // but a fraction does not read as an integer. The last case is above the int64 maximum,
    // 9223372036854775807, so it is absent as an integer rather than wrapped to a negative one.
    const TypeCase cases[] = {
        {"true", true, true, false, false, false, false, false},
        {"false", false, true, false, false, false, false, false},
        {"integer", 42, false, true, true, false, false, false},
        {"negative", -7, false, true, true, false, false, false},
        {"float", 2.5, false, false, true, false, false, false},
        {"text", "YES", false, false, false, true, false, false},
        {"numeric text", "12", false, false, false, true, false, false},
        {"array", Json::array({1, "a"}), false, false, false, false, true, false},
        {"dictionary", Json{{"a", 1}}, false, false, false, false, false, true},
        {"too big for int64", Json(std::uint64_t{18446744073709551615ull}), false, false, true, false, false,
         false},
    };
    // The cases share one document, each under its own name as the key, so one store serves them
    // all.
    Json document = Json::object();
    for (const auto& c : cases) {
        document[c.name] = c.stored;
    }
    write_file(document.dump());
    auto defaults = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaults.get<bool>(c.name).has_value(), c.as_bool);
        EXPECT_EQ(defaults.get<std::int64_t>(c.name).has_value(), c.as_int);
        EXPECT_EQ(defaults.get<double>(c.name).has_value(), c.as_double);
        EXPECT_EQ(defaults.get<std::string>(c.name).has_value(), c.as_string);
        EXPECT_EQ(defaults.get<JsonArray>(c.name).has_value(), c.as_array);
        EXPECT_EQ(defaults.get<JsonDictionary>(c.name).has_value(), c.as_dictionary);
        // The untyped read returns the stored value whatever its type, which proves that an empty
        // typed read was a type mismatch and not a missing key.
        EXPECT_EQ(defaults.object(c.name), c.stored);
    }
    // A stored false is a present value: an empty optional would not compare equal to false here.
    EXPECT_EQ(defaults.get<bool>("false"), false);
    EXPECT_EQ(defaults.get<std::int64_t>("negative"), -7);
    EXPECT_EQ(defaults.get<double>("integer"), 42.0);
    EXPECT_EQ(defaults.get<std::string>("text"), "YES");
    EXPECT_EQ(defaults.get<std::int64_t>("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, SetWritesTheDomainFileAndANewStoreReadsIt) {
    {
        auto defaults = make();
        EXPECT_TRUE(defaults.set("Flag", true));
        EXPECT_TRUE(defaults.set("Count", 3));
        EXPECT_TRUE(defaults.set("Name", "deck"));
        EXPECT_TRUE(defaults.set("List", Json::array({"a", "b"})));
        EXPECT_EQ(defaults.file_path(), file());
    }
    EXPECT_EQ(read_file(), (Json{{"Flag", true}, {"Count", 3}, {"Name", "deck"}, {"List", {"a", "b"}}}));
    auto reopened = make();
    EXPECT_EQ(reopened.get<bool>("Flag"), true);
    EXPECT_EQ(reopened.get<std::int64_t>("Count"), 3);
    EXPECT_EQ(reopened.get<std::string>("Name"), "deck");
    EXPECT_EQ(reopened.get<JsonArray>("List"), (JsonArray{"a", "b"}));

    EXPECT_TRUE(reopened.remove("Count"));
    // Setting null removes the key, as remove() does, instead of storing a JSON null; "Name" is
    // gone from the file below.
    EXPECT_TRUE(reopened.set("Name", nullptr));
    EXPECT_EQ(read_file(), (Json{{"Flag", true}, {"List", {"a", "b"}}}));
    // No temporary file is left beside the domain file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreVolatileAndRankBelowStoredValues) {
    auto defaults = make();
    defaults.register_defaults({{"TavitEnvironment", "production"}, {"TavitAutoOpenSidebar", true}});
    EXPECT_EQ(defaults.get<std::string>("TavitEnvironment"), "production");
    EXPECT_EQ(defaults.get<bool>("TavitAutoOpenSidebar"), true);

    ASSERT_TRUE(defaults.set("TavitEnvironment", "stage"));
    EXPECT_EQ(defaults.get<std::string>("TavitEnvironment"), "stage");
    EXPECT_EQ(read_file(), (Json{{"TavitEnvironment", "stage"}}));  // the registered value is not written

    // Removal touches the stored layer alone, so the registered value shows through again.
    ASSERT_TRUE(defaults.remove("TavitEnvironment"));
    EXPECT_EQ(defaults.get<std::string>("TavitEnvironment"), "production");
    // A stored value of the wrong type wins over the registered default and reads as absent.
    ASSERT_TRUE(defaults.set("TavitAutoOpenSidebar", "no"));
    EXPECT_EQ(defaults.get<bool>("TavitAutoOpenSidebar"), std::nullopt);
}

// Argument text against each typed read.
struct ArgumentCase {
    const char* text;
    std::optional<bool> as_bool;
    std::optional<std::int64_t> as_int;
    std::optional<double> as_double;
    bool as_array;
    bool as_dictionary;
};

TEST_F(UserDefaultsTest, ArgumentTextConvertsOrCountsAsAbsent) {
    // "1" and "0" convert to both booleans and numbers, while "-12" is a number and no boolean.
    // The whole text must convert, so "12abc" gives nothing, and "inf" is refused though it spells
    // a floating-point value.
    const ArgumentCase cases[] = {
        {"YES", true, std::nullopt, std::nullopt, false, false},
        {"no", false, std::nullopt, std::nullopt, false, false},
        {"true", true, std::nullopt, std::nullopt, false, false},
        {"1", true, 1, 1.0, false, false},
        {"0", false, 0, 0.0, false, false},
        {"-12", std::nullopt, -12, -12.0, false, false},
        {"2.5", std::nullopt, std::nullopt, 2.5, false, false},
        {"12abc", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"inf", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"[1,2]", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"{\"a\":1}", std::nullopt, std::nullopt, std::nullopt, false, true},
    };
    // The file holds 99 and the defaults hold 5 under the same key. An empty result below
    // therefore shows that argument text which does not convert hides the lower layers instead of
    // falling through to them.
    write_file(R"({"Key": 99})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto defaults = make({"-Key", c.text});
        defaults.register_defaults({{"Key", 5}});
        EXPECT_EQ(defaults.get<bool>("Key"), c.as_bool);
        EXPECT_EQ(defaults.get<std::int64_t>("Key"), c.as_int);
        EXPECT_EQ(defaults.get<double>("Key"), c.as_double);
        // As a string the argument comes back unchanged, even when it is empty or also converts to
        // another type.
        EXPECT_EQ(defaults.get<std::string>("Key"), c.text);
        EXPECT_EQ(defaults.get<JsonArray>("Key").has_value(), c.as_array);
        EXPECT_EQ(defaults.get<JsonDictionary>("Key").has_value(), c.as_dictionary);
    }
}

TEST_F(UserDefaultsTest, ArgumentDomainOutranksStoredValuesAndIsNeverPersisted) {
    auto defaults = make({"-TavitEnvironment", "local"});
    // The write succeeds and reaches the file although the argument keeps hiding its value from
    // reads in this store.
    ASSERT_TRUE(defaults.set("TavitEnvironment", "stage"));
    EXPECT_EQ(defaults.get<std::string>("TavitEnvironment"), "local");
    // A second write of an unrelated key would expose a store that saves its merged view: "local"
    // would then replace "stage" in the file.
    ASSERT_TRUE(defaults.set("Other", 1));
    EXPECT_EQ(read_file(), (Json{{"TavitEnvironment", "stage"}, {"Other", 1}}));
    // A store of the same domain without the argument sees the stored value.
    EXPECT_EQ(make().get<std::string>("TavitEnvironment"), "stage");
}

// "w<writer>k<key>", built by appending (gcc 12 at -O3 warns wrongly on "literal" + std::string&&).
std::string writerKey(int writer, int key) {
    std::string text = "w";
    text += std::to_string(writer);
    text += 'k';
    text += std::to_string(key);
    return text;
}

// Each store reads, changes and rewrites the shared document, so without coordination a writer
// could save an older copy over another's keys.
TEST_F(UserDefaultsTest, EightConcurrentWritersThroughSeparateStoresLoseNothing) {
    constexpr int kWriters = 8;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w] {
            auto defaults = make();  // one store object per thread, same domain
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = writerKey(w, k);
                // Keys stay below 1000, so each value is unique: writer 3 with key 7 stores 3007,
                // and a mixed-up entry would be noticed.
                EXPECT_TRUE(defaults.set(key, w * 1000 + k));
                EXPECT_EQ(defaults.get<std::int64_t>(key), w * 1000 + k);
            }
        });
    }
    // The file is read after every writer has finished, and the threads must be joined before
    // their vector is destroyed.
    for (auto& t : writers) {
        t.join();
    }
    auto document = read_file();
    ASSERT_TRUE(document.has_value()) << "the domain file is not valid JSON";
    ASSERT_TRUE(document->is_object());
    // 8 writers with 25 keys make 200 entries. The size is checked before the loop because
    // indexing a non-const document inserts a null for a missing key.
    EXPECT_EQ(document->size(), static_cast<std::size_t>(kWriters * kKeysEach));
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            EXPECT_EQ((*document)[writerKey(w, k)], w * 1000 + k);
        }
    }
}

TEST_F(UserDefaultsTest, ChangesMadeOnDiskByAnotherWriterAreSeen) {
    auto defaults = make();
    ASSERT_TRUE(defaults.set("Mine", 1));
    // This bypasses the store, which must notice the new content without being reopened.
    write_file(R"({"Mine": 1, "Theirs": 2})");
    EXPECT_EQ(defaults.get<std::int64_t>("Theirs"), 2);
    ASSERT_TRUE(defaults.set("Mine", 3));  // the write merges into what is on disk now
    EXPECT_EQ(read_file(), (Json{{"Mine", 3}, {"Theirs", 2}}));
}

TEST_F(UserDefaultsTest, DamagedFileReadsAsEmptyAndTheNextWriteRepairsIt) {
    write_file("{ not json");
    auto defaults = make();
    EXPECT_EQ(defaults.object("Anything"), std::nullopt);
    ASSERT_TRUE(defaults.set("Key", "value"));
    EXPECT_EQ(read_file(), (Json{{"Key", "value"}}));
}

TEST_F(UserDefaultsTest, RejectsWhatCannotBeStored) {
    auto defaults = make();
    // JSON has no NaN. Unlike a failed file write, a refused value is not kept in memory either.
    EXPECT_FALSE(defaults.set("Ratio", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(defaults.object("Ratio"), std::nullopt);
    // The domain becomes part of a file name, so an empty name, a dot name or one with a separator
    // is refused by the constructor.
    for (const char* domain : {"", ".", "..", "a/b"}) {
        EXPECT_THROW(UserDefaults(domain, {folder.path(), ArgumentDomain{}}), std::invalid_argument)
            << domain;
    }
}

TEST_F(UserDefaultsTest, WriteFailureKeepsTheValueForThisProcess) {
    std::filesystem::path blocked = folder.path() / "blocked";
    std::ofstream(blocked) << "a file where the folder should be";
    // The folder path leads to a regular file, so nothing can be created beneath it and the save
    // must fail.
    UserDefaults defaults("com.tavit.test", {blocked, ArgumentDomain{}});
    // False means that the value was not saved, not that it was dropped: the same store still
    // returns it.
    EXPECT_FALSE(defaults.set("Key", 1));
    EXPECT_EQ(defaults.get<std::int64_t>("Key"), 1);
}

TEST_F(UserDefaultsTest, WritersInTwoProcessesLoseNothing) {
    constexpr int kKeysEach = 150;
    std::vector<pid_t> children;
    for (const char* writer : {"a", "b"}) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child makes its own store after the fork. It leaves through _exit so that it never
        // returns into the test run, where the fixture's destructor would delete the folder the
        // parent still needs.
        if (child == 0) {
            auto defaults = make();
            // A failed expectation in the child would not reach the parent, so failures are
            // counted and passed on as the exit status, capped at 100 to fit its eight bits.
            int failures = 0;
            for (int k = 0; k < kKeysEach; ++k) {
                failures += defaults.set(writer + std::to_string(k), k) ? 0 : 1;
            }
            ::_exit(std::min(failures, 100));
        }
        children.push_back(child);
    }
    // Waiting for both children comes before reading the file, since either may still be writing.
    for (const pid_t child : children) {
        EXPECT_EQ(exit_status(child), 0) << "a writer's set() failed or the writer crashed";
    }

    const auto document = read_file();
    ASSERT_TRUE(document.has_value());
    std::vector<std::string> missing;
    for (const char* writer : {"a", "b"}) {
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = writer + std::to_string(k);
            // The document is const here, and indexing a const object with a missing key is not
            // allowed, so contains() has to come first.
            if (!document->contains(key) || (*document)[key] != k) {
                missing.push_back(key);
            }
        }
    }
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(missing.empty()) << missing.size() << " keys lost, the first " << missing.front();
    EXPECT_TRUE(others().empty()) << "left beside the file: " << others().front();
}

TEST_F(UserDefaultsTest, ADamagedFileIsKeptAsideOnceBeforeANewOneIsWritten) {
    // The third text is well-formed JSON with a readable "Key", yet its 100,000 levels make the
    // whole document count as damaged.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{ not json"},
        {"not an object", R"(["Key", 1])"},
        {"nested too deep", R"({"Key": 1, "Deep": )" + nested_arrays(100'000) + "}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Clears the copy kept by the previous case, so the count of one below belongs to this
        // case alone.
        for (const auto& entry : others()) {
            std::filesystem::remove(entry);
        }
        write_file(text);
        auto defaults = make();
        EXPECT_EQ(defaults.get<std::int64_t>("Key"), std::nullopt);

        ::testing::internal::CaptureStderr();
        // The first write moves the damaged file aside and starts a new one. The second finds a
        // sound file and must neither make another copy nor report again.
        EXPECT_TRUE(defaults.set("New", 1));
        EXPECT_TRUE(defaults.set("Other", 2));
        const std::string reported = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(read_file(), (Json{{"New", 1}, {"Other", 2}}));
        const auto kept = others();
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                                     std::regex(R"(com\.tavit\.test\.json\.damaged-\d{8}T\d{6})")))
            << kept[0];
        // The kept copy has to match byte for byte, so that its content can still be recovered by
        // hand.
        EXPECT_EQ(file_text(kept[0]), text);
        EXPECT_NE(reported.find(kept[0].string()), std::string::npos) << reported;
        // The first and last positions of the path agree only when it appears once in the output.
        EXPECT_EQ(reported.find(kept[0].string()), reported.rfind(kept[0].string())) << "reported twice";
    }
}

TEST_F(UserDefaultsTest, ArgumentTextNestedTooDeepReadsAsAbsent) {
    // The text is too deep to parse as an array but stays available as a plain string.
    auto defaults = make({"-Key", nested_arrays(100'000)});
    EXPECT_EQ(defaults.get<JsonArray>("Key"), std::nullopt);
    EXPECT_EQ(defaults.get<std::string>("Key"), nested_arrays(100'000));
}

// Root reads any file, so a file without permissions is shown elsewhere; these fail to open for anyone.
TEST_F(UserDefaultsTest, WhatCannotBeReadIsAbsentAndNeverReplaced) {
    // The link names itself as its target, so opening it fails with a loop error for root as well.
    const std::pair<const char*, void (*)(const std::filesystem::path&)> cases[] = {
        {"a folder in the file's place", [](const auto& file) { std::filesystem::create_directory(file); }},
        {"a link that loops",
         [](const auto& file) { std::filesystem::create_symlink(file.filename(), file); }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        // Clears what the previous case left; it does nothing when the path does not exist yet.
        std::filesystem::remove_all(file());
        prepare(file());
        // symlink_status looks at the link itself, where status would try to follow the loop and
        // fail.
        const auto before = std::filesystem::symlink_status(file()).type();
        auto defaults = make();
        EXPECT_EQ(defaults.object("Key"), std::nullopt);
        EXPECT_EQ(defaults.get<std::int64_t>("Key"), std::nullopt);
        // Unlike a damaged file, whose content was read and found bad, an unreadable one may hold
        // good values, so the write is refused and nothing is moved aside.
        EXPECT_FALSE(defaults.set("Key", 1));
        EXPECT_EQ(std::filesystem::symlink_status(file()).type(), before);
        EXPECT_TRUE(others().empty());
    }
}

// A file the process may not read. Root reads it anyway, so as root the write runs in a child that has
// given up root; the test is skipped where that is not possible.
TEST_F(UserDefaultsTest, AFileThatMayNotBeReadIsNeverReplaced) {
    write_file(R"({"Kept": 1})");
    // The folder is opened to everyone so that the file's own permissions are the one obstacle.
    // Otherwise the child without root could not enter the folder, and the refusal would prove
    // nothing.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(file(), std::filesystem::perms::none);

    // Gives 1 when the write claims success and 0 when it is refused, in a form that also serves
    // as an exit status.
    const auto write_outcome = [this]() -> int { return make().set("New", 1) ? 1 : 0; };
    int outcome = 0;
    if (::geteuid() != 0) {
        outcome = write_outcome();
    } else {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The group goes first, because a process that has given up the root user may no
            // longer change its group. Status 77 marks a failure here and cannot be confused with
            // the outcomes 0 and 1.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(77);
            }
            ::_exit(write_outcome());
        }
        outcome = exit_status(child);
        if (outcome == 77) {
            GTEST_SKIP() << "cannot give up root here";
        }
    }
    EXPECT_EQ(outcome, 0) << "1: set() claimed success";
    // The owner needs read permission back before read_file() can check that the content is
    // unchanged.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    EXPECT_EQ(read_file(), (Json{{"Kept", 1}}));
}

TEST_F(UserDefaultsTest, ValuesTheFileCannotHoldAreRefusedAndChangeNothing) {
    Json deep = 1;
    // Each round wraps the value in one more array, giving 600 levels around the number.
    for (int level = 0; level < 600; ++level) {
        deep = Json::array({std::move(deep)});
    }
    // "\xE9" starts a longer UTF-8 sequence that never follows, "\x28" cannot continue the one
    // begun by "\xC3", and "\xFF" occurs in no UTF-8 text. The bad bytes sit in keys as well as
    // values, and at inner levels, so checking the top level would not be enough.
    const struct {
        const char* name;
        std::string key;
        Json value;
    } cases[] = {
        {"key not UTF-8", "caf\xE9", "x"},
        {"text not UTF-8", "Name", "caf\xE9"},
        {"text in an array", "List", Json::array({"ok", "\xC3\x28"})},
        {"key in a dictionary", "Map", Json{{"\xFF", 1}}},
        {"nesting deeper than a file may be", "Deep", deep},
    };
    auto defaults = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(defaults.set(c.key, c.value));
        EXPECT_EQ(defaults.object(c.key), std::nullopt);
    }
    // A valid write after the refusals shows that none of them stayed pending: the file receives
    // this key and nothing else.
    EXPECT_TRUE(defaults.set("Other", 1));
    EXPECT_EQ(read_file(), (Json{{"Other", 1}}));
}

}  // namespace
}  // namespace tavit::platform::settings
