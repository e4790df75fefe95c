/*
 * Runs the same store tests against the in-memory and the Secret Service keychain, then checks
 * which of the two Keychain::standard picks. The fixture connects the backend named by the test
 * parameter; the cases add items through item() and read them back with copyMatching, under a
 * service name of their own. The standard() cases judge the choice by name() and by the one log
 * record captured, and the last of them changes the process's environment.
 */
#include "tavit/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tavit/log/CaptureLogHandler.h"

namespace tavit::platform::keychain {
namespace {

// The same store tests for both backends; the Secret Service one runs on the private bus the test
// command gives this program.
class KeychainTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (GetParam() == std::string("memory")) {
            keychain_ = std::make_unique<MemoryKeychain>();
        } else {
            // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so the
            // null keychain is not used.
            keychain_ = SecretServiceKeychain::connect();
            ASSERT_TRUE(keychain_) << "no Secret Service answers: run the test under with-secret-service";
        }
        // Items of an earlier case on the same service.
        static_cast<void>(keychain_->remove({service_, "tokens", std::nullopt, std::nullopt}));
        // The first store case ends with its "credentials" item still stored; on a service that
        // kept it, the next run's add would give errSecDuplicateItem.
        static_cast<void>(keychain_->remove({service_, "credentials", std::nullopt, std::nullopt}));
    }

    KeychainItem item(std::string account, std::string data,
                      std::optional<std::string> group = std::nullopt) {
        return KeychainItem{service_, std::move(account), std::move(group), kSecAttrAccessibleWhenUnlocked,
                            std::move(data)};
    }

    std::unique_ptr<Keychain> keychain_;
    // For a parameterized case name() includes the backend's suffix, as in
    // "TheAccessGroupIsPartOfAnItemsName/memory", so the two backends use different services.
    std::string service_ = "https://auth.example.com/" +
                           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_P(KeychainTest, AddsCopiesAndRemovesItemsWithTheKeychainsStatusCodes) {
    // The length is explicit because the data holds a NUL: 7 bytes of JSON, the NUL and 0xff make
    // 9, where a plain literal would stop after 7.
    const std::string binary("{\"a\":1}\0\xff", 9);
    EXPECT_EQ(keychain_->add(item("tokens", binary)), errSecSuccess);
    // The refused add must not replace the data: the lookup below still expects the first value.
    EXPECT_EQ(keychain_->add(item("tokens", "other")), errSecDuplicateItem);
    EXPECT_EQ(keychain_->add(item("credentials", "creds")), errSecSuccess);

    KeychainItem found;
    ASSERT_EQ(
        keychain_->copyMatching({service_, "tokens", std::nullopt, kSecAttrAccessibleWhenUnlocked}, found),
        errSecSuccess);
    EXPECT_EQ(found.data, binary);
    EXPECT_EQ(found.account, "tokens");
    EXPECT_EQ(keychain_->copyMatching({service_, "tokens", std::nullopt, std::string("other")}, found),
              errSecItemNotFound);
    // The service has to match whole; sharing a prefix is not enough.
    EXPECT_EQ(keychain_->copyMatching({service_ + "/x", "tokens", std::nullopt, std::nullopt}, found),
              errSecItemNotFound);

    EXPECT_EQ(keychain_->remove({service_, "tokens", std::nullopt, std::nullopt}), errSecSuccess);
    EXPECT_EQ(keychain_->copyMatching({service_, "tokens", std::nullopt, std::nullopt}, found),
              errSecItemNotFound);
    EXPECT_EQ(keychain_->remove({service_, "tokens", std::nullopt, std::nullopt}), errSecItemNotFound);
    ASSERT_EQ(keychain_->copyMatching({service_, "credentials", std::nullopt, std::nullopt}, found),
              errSecSuccess);
    EXPECT_EQ(found.data, "creds");
}

TEST_P(KeychainTest, TheAccessGroupIsPartOfAnItemsName) {
    EXPECT_EQ(keychain_->add(item("tokens", "grouped", "team.group")), errSecSuccess);
    // Same service and account as the item above, yet no duplicate, since the group differs.
    EXPECT_EQ(keychain_->add(item("tokens", "plain")), errSecSuccess);
    KeychainItem found;
    ASSERT_EQ(keychain_->copyMatching({service_, "tokens", std::string("team.group"), std::nullopt}, found),
              errSecSuccess);
    EXPECT_EQ(found.data, "grouped");
    EXPECT_EQ(found.accessGroup, "team.group");
    EXPECT_EQ(keychain_->copyMatching({service_, "tokens", std::string("other.group"), std::nullopt}, found),
              errSecItemNotFound);
    // Without a group a removal reaches the items of every group.
    EXPECT_EQ(keychain_->remove({service_, "tokens", std::nullopt, std::nullopt}), errSecSuccess);
    EXPECT_EQ(keychain_->copyMatching({service_, "tokens", std::nullopt, std::nullopt}, found),
              errSecItemNotFound);
}

// GoogleTest allows only letters, digits and underscores in these suffixes, hence "SecretService"
// without a space.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainTest, ::testing::Values("memory", "SecretService"),
                         [](const auto& info) { return std::string(info.param); });

TEST(StandardKeychainTest, UsesTheSecretServiceWhenOneAnswersAndSaysSo) {
    const auto capture = std::make_shared<log::CaptureLogHandler>();
    const log::Logger logger("Keychain", capture);
    EXPECT_EQ(Keychain::standard(logger)->name(), "Secret Service");
    ASSERT_EQ(capture->records().size(), 1U);
    EXPECT_EQ(capture->records()[0].message, "Keychain: items are stored in the Secret Service.");
}

TEST(StandardKeychainTest, FallsBackToMemoryWithAWarningWithoutASecretService) {
    // Nothing restores the variable, so cases that need the real bus belong before this one.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavit-bus", 1);
    const auto capture = std::make_shared<log::CaptureLogHandler>();
    const log::Logger logger("Keychain", capture);
    EXPECT_EQ(Keychain::standard(logger)->name(), "memory");
    ASSERT_EQ(capture->records().size(), 1U);
    EXPECT_EQ(capture->records()[0].level, log::Level::warning);
    EXPECT_EQ(capture->records()[0].message,
              "Keychain: no Secret Service answers; items are kept in memory for this process only.");
}

}  // namespace
}  // namespace tavit::platform::keychain
