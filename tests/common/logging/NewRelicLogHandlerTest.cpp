#include "tavit/common/logging/NewRelicLogHandler.h"

#include <gtest/gtest.h>

#include "LogServiceTestSupport.h"
#include "tavit/log/Logger.h"

namespace tavit::common::logging {
namespace {

using namespace std::chrono_literals;
using environment::Environment;
using platform::log::Level;
using platform::log::LogRecord;
using platform::log::Metadata;
using platform::log::MetadataValue;
using testing::LogServiceTest;

class NewRelicLogHandlerTest : public LogServiceTest {
  protected:
    NewRelicLogHandler handler(Metadata metadata = {}) {
        return NewRelicLogHandler(Level::debug, std::move(metadata), "OfficeRegistry", makeEngine());
    }
};

TEST_F(NewRelicLogHandlerTest, MakesTheEntryOfARecord) {
    // HResult is set both here and on the record below, while Component is set only here. The
    // expected context shows the merge: the record's 0x80004005 replaces the handler's 0x0, and
    // Component stays.
    const NewRelicLogHandler registry = handler({{"HResult", "0x0"}, {"Component", "registry"}});
    // The dictionary lists b before a, yet its expected text is "[a: [x], b: 2]": a nested value
    // is flattened into one string with its keys in sorted order.
    const Metadata metadata{
        {"HResult", "0x80004005"},
        {"Keys", MetadataValue::Dictionary{{"b", "2"}, {"a", MetadataValue::Array{"x"}}}}};
    // Less than a millisecond later: the timestamp cuts the fraction off.
    const auto now = testing::workedExampleTime() + 999us;
    const LogEntry entry = registry.makeEntry(LogRecord{Level::notice, "Read the rows.", metadata,
                                                        "/src/OfficeRegistry.cpp", "readRows(from:)", 88},
                                              now);

    LogEntry expected;
    expected.timestamp = 1797108153120;
    expected.message = "Read the rows.";
    expected.attributes = {
        "notice",
        "/src/OfficeRegistry.cpp",
        "readRows(from:)",
        88,
        "2026-12-12T21:42:33+01:00",
        "OfficeRegistry",
        {{"HResult", "0x80004005"}, {"Component", "registry"}, {"Keys", "[a: [x], b: 2]"}}};
    EXPECT_EQ(entry, expected);
}

TEST_F(NewRelicLogHandlerTest, NamesEveryLevelAndRepairsTextThatIsNotUtf8) {
    const NewRelicLogHandler registry = handler();
    const std::pair<Level, const char*> levels[] = {
        {Level::trace, "trace"},       {Level::debug, "debug"},     {Level::info, "info"},
        {Level::notice, "notice"},     {Level::warning, "warning"}, {Level::error, "error"},
        {Level::critical, "critical"},
    };
    // No level is renamed or merged on the way to the entry; trace is named too, although the
    // handler was built at debug, so makeEntry itself does not filter.
    for (const auto& [level, name] : levels) {
        EXPECT_EQ(registry.makeEntry(LogRecord{level, "m", {}, "f", "g", 1}, testing::workedExampleTime())
                      .attributes.level,
                  name);
    }
    // 0xC3 announces a two-byte character but a space follows, so just that byte is replaced and
    // the space survives. 0xFF can't occur in UTF-8 at all. Metadata values are repaired like the
    // message.
    const LogEntry repaired =
        registry.makeEntry(LogRecord{Level::info, "caf\xC3 ok", {{"path", "/tmp/\xFF"}}, "f", "g", 1},
                           testing::workedExampleTime());
    EXPECT_EQ(repaired.message, "caf\uFFFD ok");
    EXPECT_EQ(repaired.attributes.context.at("path"), "/tmp/\uFFFD");
}

TEST_F(NewRelicLogHandlerTest, EveryLoggerOfASetUpOutsideLocalEndsWithTheHandlerAtTheServiceLevel) {
    testing::TemporaryFolder root;
    struct Case {
        Environment environment;
        std::vector<std::string> levelsSent;
    };
    const Case cases[] = {
        {Environment::production, {"info", "warning"}},
        {Environment::stage, {"debug", "info", "warning"}},
        {Environment::local, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(environment::rawValue(c.environment)));
        standIn_.clearRequests();
        LoggingSetup::Options options;
        options.logsRootDirectory = root.path();
        options.logService.emplace(
            LoggingSetup::Options::LogService{standIn_.url("/log/v1"), dependencies()});
        const LoggingStartValues values{c.environment, testing::kInstanceId,       "1.14.1",
                                        3967,          logmeta::LogLevel::verbose, logmeta::Component::app};
        const LoggingSetup setup(values, std::move(options));
        keep(setup.logBatchEngine());

        const auto multiplex = setup.makeLogHandler("Installer");
        // Outside local the set-up adds one handler, the service's, at the end of the list. Local
        // has neither that handler nor an engine, even though the options name a service.
        if (c.environment == Environment::local) {
            EXPECT_EQ(setup.logBatchEngine(), nullptr);
            EXPECT_EQ(multiplex->handlers().size(), 3U);
            continue;
        }
        ASSERT_EQ(multiplex->handlers().size(), 4U);
        const auto* service = dynamic_cast<const NewRelicLogHandler*>(multiplex->handlers().back().get());
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->label(), "Installer");
        EXPECT_EQ(service->logBatchEngine(), setup.logBatchEngine());
        EXPECT_TRUE(service->metadata().empty());
        EXPECT_EQ(setup.logBatchEngine()->commonAttributes().at("application"), "TavitForMac");

        ::testing::internal::CaptureStdout();
        // Four records are logged, one per level from trace to warning. Production keeps info and
        // warning, stage also debug, and trace is sent by neither.
        const platform::log::Logger log("Installer", multiplex);
        log.trace("trace");
        log.debug("debug");
        log.info("info");
        log.warning("warning");
        ::testing::internal::GetCapturedStdout();
        // Work already queued runs before the clock moves on two seconds; the records then arrive
        // together as the one document expected below.
        loop_.run_until_idle();
        loop_.advance(2s);
        const auto documents = uploads(1);
        ASSERT_EQ(documents.size(), 1U);
        std::vector<std::string> levels;
        for (const auto& entry : documents[0].at(0).at("logs")) {
            levels.push_back(entry.at("attributes").at("level"));
            EXPECT_EQ(entry.at("attributes").at("thread"), "Installer");
        }
        EXPECT_EQ(levels, c.levelsSent);
    }
}

}  // namespace
}  // namespace tavit::common::logging
