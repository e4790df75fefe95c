/*
 * Checks the small vocabulary types of logging: the text forms of levels, components and metadata
 * keys, the building of metadata from key and value pairs, and the lazy verbose call. The parsers
 * are fed near misses beside the exact raw values, since they must answer nullopt instead of
 * guessing. The verbose test sends its record through a real Logger into a capturing handler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tavit/common/logmeta/Component.h"
#include "tavit/common/logmeta/LevelVocabulary.h"
#include "tavit/common/logmeta/LogLevel.h"
#include "tavit/common/logmeta/LoggerMetadataKey.h"
#include "tavit/log/CaptureLogHandler.h"

namespace tavit::common::logmeta {
namespace {

using platform::log::Level;

// The raw value of the lowest level is "verbose", which maps onto the front end's trace, so
// "trace" itself does not parse. Case and a trailing space count as well.
TEST(LogLevel, ParsesOnlyExactRawValuesAndMapsOntoTheFrontEnd) {
    const std::pair<const char*, std::optional<Level>> cases[] = {
        {"verbose", Level::trace},   {"debug", Level::debug}, {"info", Level::info},
        {"warning", Level::warning}, {"error", Level::error}, {"Warning", std::nullopt},
        {"trace", std::nullopt},     {"", std::nullopt},      {"debug ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto level = logLevelFromRawValue(text);
        // Must stop the test on a mismatch, because expected is dereferenced below whenever level
        // has a value.
        ASSERT_EQ(level.has_value(), expected.has_value());
        if (level) {
            EXPECT_EQ(frontEndLevel(*level), *expected);
            EXPECT_EQ(rawValue(*level), text);
        }
    }
}

// The second name fills exactly five characters so that columns line up: short names are padded,
// as in "INFO ", and long ones cut, as in "NOTIC".
TEST(LevelVocabulary, GivesTagFiveCharacterNameAndEmojiOfEveryLevel) {
    struct Case {
        Level level;
        const char* simple;
        const char* five;
        const char* emoji;
    };
    const Case cases[] = {
        {Level::trace, "TRC", "TRACE", "\u26AA"},        {Level::debug, "DBG", "DEBUG", "\U0001F535"},
        {Level::info, "INF", "INFO ", "\U0001F7E2"},     {Level::notice, "NTC", "NOTIC", "\U0001F7E1"},
        {Level::warning, "WRN", "WARN ", "\U0001F7E0"},  {Level::error, "ERR", "ERROR", "\U0001F534"},
        {Level::critical, "CRT", "CRITI", "\U0001F4A5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simple);
        EXPECT_EQ(simpleDescription(c.level), c.simple);
        EXPECT_EQ(description(c.level), c.five);
        EXPECT_EQ(description(c.level).size(), 5U);
        EXPECT_EQ(emoji(c.level), c.emoji);
    }
}

// "addin" is the name of the enumerator, not the raw value, and so must be refused.
TEST(Component, ParsesOnlyTheTwoDeliverableNames) {
    EXPECT_EQ(componentFromRawValue("powerpoint-addin"), Component::addin);
    EXPECT_EQ(componentFromRawValue("app"), Component::app);
    EXPECT_EQ(componentFromRawValue("addin"), std::nullopt);
    EXPECT_EQ(rawValue(Component::addin), "powerpoint-addin");
}

TEST(LoggerMetadataKey, ParsesExactRawValues) {
    EXPECT_EQ(loggerMetadataKeyFromRawValue("Error"), LoggerMetadataKey::error);
    EXPECT_EQ(loggerMetadataKeyFromRawValue("HResult"), LoggerMetadataKey::hresult);
    EXPECT_EQ(loggerMetadataKeyFromRawValue("error"), std::nullopt);
}

// Offers its text through description() alone, to show that metadata() takes such a type beside
// exceptions and plain numbers.
struct Described {
    std::string description() const { return "E_FAIL (0x80004005)"; }
};

// An exception contributes its what() text, a Described its description() and the number 42
// becomes "42". Of two pairs with the same key the later one stays, here "second failure".
TEST(LoggerMetadataKey, BuildsMetadataFromDescriptionsWithTheLastPairWinning) {
    EXPECT_TRUE(metadata({}).empty());

    const std::runtime_error first("first failure");
    const std::runtime_error second("second failure");
    EXPECT_EQ(metadata({{LoggerMetadataKey::error, first}, {LoggerMetadataKey::error, second}}),
              (platform::log::Metadata{{"Error", "second failure"}}));

    EXPECT_EQ(metadata({{LoggerMetadataKey::hresult, Described{}}, {LoggerMetadataKey::error, 42}}),
              (platform::log::Metadata{{"HResult", "E_FAIL (0x80004005)"}, {"Error", "42"}}));
}

// Both closures count their calls in one counter. At debug it must stay 0; at trace it must reach
// 2, and since the record holds both message and metadata, each closure ran once.
TEST(LoggerVerbose, EvaluatesNothingBelowTrace) {
    auto handler = std::make_shared<platform::log::CaptureLogHandler>(Level::debug);
    const platform::log::Logger log("Test", handler);
    int evaluated = 0;
    log.verbose(
        [&] {
            ++evaluated;
            return std::string("message");
        },
        [&] {
            ++evaluated;
            return platform::log::Metadata{{"k", "v"}};
        });
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(handler->records().empty());

    handler->setLogLevel(Level::trace);
    // The call has to start on the very next line: the expected number is this line plus one, so
    // nothing may be put between the two.
    const unsigned line = __LINE__ + 1;
    log.verbose(
        [&] {
            ++evaluated;
            return std::string("message");
        },
        [&] {
            ++evaluated;
            return platform::log::Metadata{{"k", "v"}};
        });
    EXPECT_EQ(evaluated, 2);
    const auto records = handler->records();
    ASSERT_EQ(records.size(), 1U);
    const auto& record = records[0];
    EXPECT_EQ(record.level, Level::trace);
    EXPECT_EQ(record.message, "message");
    EXPECT_EQ(record.metadata.at("k"), "v");
    EXPECT_EQ(record.line, line);
    EXPECT_THAT(record.file, ::testing::EndsWith("LogMetaTest.cpp"));
}

}  // namespace
}  // namespace tavit::common::logmeta
