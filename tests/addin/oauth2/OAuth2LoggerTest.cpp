/*
 * Checks that a message is printed, and even built, only when its level reaches the logger's
 * threshold. Messages are passed as callables that count their calls, and standard output is
 * captured around each group of calls, so both the text and the work done are compared. The
 * logging macros are held to the same rule, also when there is no logger at all.
 */
#include "tavit/addin/oauth2/OAuth2Logger.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavit::addin::oauth2 {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(OAuth2LoggerTest, LevelsHaveTheirRawValuesAndNames) {
    EXPECT_EQ(makeOAuth2LogLevel(0), OAuth2LogLevel::trace);
    // The raw values run from 0 to 3, and a number on either side of that range gives no level.
    EXPECT_EQ(makeOAuth2LogLevel(3), OAuth2LogLevel::off);
    EXPECT_FALSE(makeOAuth2LogLevel(4));
    EXPECT_FALSE(makeOAuth2LogLevel(-1));
    // The threshold depends on this order: a level passes when it is not below the threshold.
    EXPECT_LT(OAuth2LogLevel::debug, OAuth2LogLevel::warn);
    EXPECT_EQ(description(OAuth2LogLevel::trace), "Trace");
    EXPECT_EQ(description(OAuth2LogLevel::debug), "Debug");
    EXPECT_EQ(description(OAuth2LogLevel::warn), "Warn!");
    EXPECT_EQ(description(OAuth2LogLevel::off), "-/-");
}

TEST(OAuth2LoggerTest, TheDebugLoggerPrintsWhatItsThresholdLetsThroughAndBuildsNothingElse) {
    struct Row {
        OAuth2LogLevel threshold;
        const char* printed;
        int built;
    };
    // The count equals the number of printed lines: at debug, "d" and "w" pass, so 2 are built and
    // "t" never is.
    const Row rows[] = {
        {OAuth2LogLevel::off, "", 0},
        {OAuth2LogLevel::warn, "[Warn!] OAuth2: w\n", 1},
        {OAuth2LogLevel::debug, "[Debug] OAuth2: d\n[Warn!] OAuth2: w\n", 2},
        {OAuth2LogLevel::trace, "[Trace] OAuth2: t\n[Debug] OAuth2: d\n[Warn!] OAuth2: w\n", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(description(row.threshold)));
        OAuth2DebugLogger logger(row.threshold);
        int built = 0;
        const auto message = [&built](const char* text) {
            return [&built, text] {
                ++built;
                return std::string(text);
            };
        };
        CaptureStdout();
        logger.trace("OAuth2", "file.cpp", 1, "f", message("t"));
        logger.debug("OAuth2", "file.cpp", 2, "f", message("d"));
        logger.warn("OAuth2", "file.cpp", 3, "f", message("w"));
        EXPECT_EQ(GetCapturedStdout(), row.printed);
        EXPECT_EQ(built, row.built);
    }
}

TEST(OAuth2LoggerTest, AnAbsentModulePrintsAsAnEmptyField) {
    OAuth2DebugLogger logger;
    CaptureStdout();
    logger.debug(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 [] { return "Initialization finished"; });
    // The separator stays when the module is absent, which leaves "[Debug] : " before the text.
    EXPECT_EQ(GetCapturedStdout(), "[Debug] : Initialization finished\n");
    logger.setLevel(OAuth2LogLevel::warn);
    CaptureStdout();
    logger.debug("OAuth2", std::nullopt, std::nullopt, std::nullopt, [] { return "dropped"; });
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST(OAuth2LoggerTest, ACallSiteWithoutALoggerNeverBuildsItsMessage) {
    std::shared_ptr<OAuth2Logger> none;
    int built = 0;
    const auto build = [&built] {
        ++built;
        return std::string("message");
    };
    // build() is written as a plain call, yet the macro must not evaluate it unless the line will
    // be written.
    TAVIT_OAUTH2_DEBUG(OAuth2Log(none), build());
    EXPECT_EQ(built, 0);

    std::shared_ptr<OAuth2Logger> quiet = std::make_shared<OAuth2DebugLogger>(OAuth2LogLevel::warn);
    TAVIT_OAUTH2_TRACE(OAuth2Log(quiet), build());
    EXPECT_EQ(built, 0);
    CaptureStdout();
    TAVIT_OAUTH2_WARN(OAuth2Log(quiet), build());
    // The one build in this test belongs to the warning, which passes the threshold the trace did
    // not.
    EXPECT_EQ(GetCapturedStdout(), "[Warn!] OAuth2: message\n");
    EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace tavit::addin::oauth2
