/*
 * Checks that the postponement date and the telemetry session survive in user defaults, and that a
 * stored value which cannot be read counts as none. Each test builds both stores over the defaults
 * of its own temporary folder, so those defaults are the state that passes from one store to a
 * later one. The tests also read and write the raw keys, which fixes the stored layout apart from
 * what the stores report. The last test works both stores from several threads at once.
 */
#include "tavit/addin/updates/AddinUpdateStores.h"

#include <gtest/gtest.h>

#include <thread>

#include "UpdaterTestSupport.h"
#include "tavit/settings/SettingsValues.h"

namespace tavit::addin::updates {
namespace {

using namespace std::chrono;

// Sessions from here differ only in their id, so comparing whole sessions shows which save was
// read back.
AddinUpdateTelemetrySession session(std::string id) {
    return AddinUpdateTelemetrySession{std::move(id), "1.14.1.3967", "3967", "1.15.0.4001",
                                       "4001",        false,         false,  std::nullopt};
}

TEST(AddinUpdateStoresTest, KeepTheirValuesUnderTheirKeysAcrossStores) {
    testing::TemporaryFolder folder;
    // The time ends in .250000001 s: a store that kept milliseconds, or seconds as a double, would
    // lose the last nanosecond and fail the equality below.
    const system_clock::time_point until = system_clock::time_point(nanoseconds(1'767'312'000'250'000'001));
    UserDefaultsAddinUpdatePostponementStore postponement(folder.defaults());
    UserDefaultsAddinUpdateTelemetrySessionStore sessions(folder.defaults());
    EXPECT_FALSE(postponement.postponedUntil());
    EXPECT_FALSE(sessions.loadSession());

    postponement.setPostponedUntil(until);
    sessions.saveSession(session("a"));
    // A store made later (the next start) reads what the first wrote.
    EXPECT_EQ(UserDefaultsAddinUpdatePostponementStore(folder.defaults()).postponedUntil(), until);
    EXPECT_EQ(UserDefaultsAddinUpdateTelemetrySessionStore(folder.defaults()).loadSession(), session("a"));
    // The literal keys matter: after a renamed key, values written under the old one would no
    // longer be found.
    EXPECT_TRUE(folder.defaults().object("TavitSUPostponedUpdateUntil"));
    EXPECT_TRUE(folder.defaults().object("TavitIntegrationUpdateTelemetrySession"));

    postponement.clearPostponement();
    sessions.clearSession();
    EXPECT_FALSE(postponement.postponedUntil());
    EXPECT_FALSE(sessions.loadSession());
    // Clearing has to remove the key itself, not leave an empty value under it.
    EXPECT_FALSE(folder.defaults().object("TavitSUPostponedUpdateUntil"));
    EXPECT_FALSE(folder.defaults().object("TavitIntegrationUpdateTelemetrySession"));
}

TEST(AddinUpdateStoresTest, ValuesOfAnotherKindOrLayoutReadAsNone) {
    testing::TemporaryFolder folder;
    platform::settings::UserDefaults defaults = folder.defaults();
    UserDefaultsAddinUpdatePostponementStore postponement(defaults);
    UserDefaultsAddinUpdateTelemetrySessionStore sessions(defaults);

    defaults.set("TavitSUPostponedUpdateUntil", 1767312000);
    EXPECT_FALSE(postponement.postponedUntil()) << "a number is no date";
    // The text is a valid encoding, so the kind of the stored value is the only reason to refuse
    // it.
    defaults.set("TavitIntegrationUpdateTelemetrySession", encodeAddinUpdateTelemetrySession(session("a")));
    EXPECT_FALSE(sessions.loadSession()) << "text is no data";
    // Here the kind is right, but all keys except the id are absent.
    defaults.set("TavitIntegrationUpdateTelemetrySession", platform::settings::data_value(R"({"id":"old"})"));
    EXPECT_FALSE(sessions.loadSession()) << "an older layout";

    sessions.saveSession(session("b"));
    EXPECT_EQ(sessions.loadSession(), session("b")) << "the next save replaces it";

    // A version from the feed that is not UTF-8 has no JSON form: saving it keeps what is stored.
    AddinUpdateTelemetrySession notText = session("c");
    notText.targetVersion = "1.15.0\xff";
    sessions.saveSession(notText);
    EXPECT_EQ(sessions.loadSession(), session("b"));
}

// Run under ThreadSanitizer: the updater and the add-in core reach each store from their own threads.
TEST(AddinUpdateStoresTest, EachStoreSerialisesItsOwnOperations) {
    testing::TemporaryFolder folder;
    UserDefaultsAddinUpdatePostponementStore postponement(folder.defaults());
    UserDefaultsAddinUpdateTelemetrySessionStore sessions(folder.defaults());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Values stay between 0 and 3 * 100 + 24 = 324 seconds, hence the bound of 400
                // below. A read may also find nothing, because another thread can clear between
                // this write and the read.
                postponement.setPostponedUntil(system_clock::time_point(seconds(t * 100 + i)));
                const auto read = postponement.postponedUntil();
                EXPECT_TRUE(!read || read->time_since_epoch() < seconds(400));
                sessions.saveSession(session(std::to_string(t)));
                const auto loaded = sessions.loadSession();
                EXPECT_TRUE(!loaded || loaded->sourceBuild == "3967");
                if (i % 10 == 0) {
                    postponement.clearPostponement();
                    sessions.clearSession();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Only after the joins is the content predictable, so the exact comparison waits until here.
    sessions.saveSession(session("last"));
    EXPECT_EQ(sessions.loadSession(), session("last"));
}

}  // namespace
}  // namespace tavit::addin::updates
