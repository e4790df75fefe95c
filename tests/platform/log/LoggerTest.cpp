/*
 * Checks how a Logger passes records, levels and metadata to its handler, how a multiplexer
 * spreads them over several handlers, and how metadata values are turned into text. Most tests log
 * into capturing handlers and compare what arrived. The test of the process-wide factory runs in a
 * forked child, which reports back only through its exit status.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/Logger.h"
#include "tavit/log/LoggingSystem.h"
#include "tavit/log/MultiplexLogHandler.h"

namespace tavit::platform::log {
namespace {

TEST(Logger, BuildsALazyMessageOnlyWhenSomeHandlerWantsTheRecord) {
    auto capture = std::make_shared<CaptureLogHandler>(Level::info);
    const Logger log("Test", capture);
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("expensive");
    };
    // The handler starts at info, so debug and trace must return without calling the lambda; the
    // counter proves that the costly text is not built.
    log.debug(message);
    log.trace(message);
    EXPECT_EQ(built, 0);
    log.info(message);
    EXPECT_EQ(built, 1);

    // The level is changed through the logger although the logger is const. A verbose call passes
    // at this level, and its record is stored as Level::trace.
    log.setLogLevel(Level::trace);
    log.verbose(message);
    EXPECT_EQ(built, 2);
    const auto records = capture->records();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].level, Level::info);
    EXPECT_EQ(records[0].message, "expensive");
    EXPECT_EQ(records[1].level, Level::trace);
}

TEST(MultiplexLogHandler, HandsARecordInOrderToEveryHandlerAtOrBelowItsLevel) {
    // The handlers share one trail by reference, so the string shows the order across handlers and
    // not just what each received.
    struct Ordered final : BasicLogHandler {
        Ordered(Level level, std::string name, std::string& trail)
            : BasicLogHandler(level), name(std::move(name)), trail(trail) {}
        void log(const LogRecord& record) override {
            trail += name + ":" + std::string(record.message) + " ";
        }
        std::string name;
        std::string& trail;
    };
    std::string trail;
    auto multiplex = std::make_shared<MultiplexLogHandler>(std::vector<std::shared_ptr<LogHandler>>{
        std::make_shared<Ordered>(Level::error, "a", trail),
        std::make_shared<Ordered>(Level::trace, "b", trail),
        std::make_shared<Ordered>(Level::info, "c", trail),
    });
    // The multiplexer reports the most detailed level among its handlers: of error, trace and info
    // that is trace. With a stricter answer, "t" would not reach b.
    EXPECT_EQ(multiplex->logLevel(), Level::trace);

    const Logger log("Test", multiplex);
    log.trace("t");
    log.info("i");
    log.notice("n");
    log.critical("x");
    EXPECT_EQ(trail, "b:t b:i c:i b:n c:n a:x b:x c:x ");

    // Setting the level on the multiplexer replaces the level of each handler: a drops from error
    // to warning and now takes "w", while b rises from trace and loses "i".
    multiplex->setLogLevel(Level::warning);
    trail.clear();
    log.info("i");
    log.warning("w");
    EXPECT_EQ(trail, "a:w b:w c:w ");
}

TEST(Logger, LaysPerCallMetadataOverTheHandlersOwn) {
    auto first = std::make_shared<CaptureLogHandler>();
    auto second = std::make_shared<CaptureLogHandler>();
    const Logger log("Test", std::make_shared<MultiplexLogHandler>(
                                 std::vector<std::shared_ptr<LogHandler>>{first, second}));
    log.setMetadataValue("slide", "3");
    log.setMetadataValue("user", "u1");
    EXPECT_EQ(log.metadataValue("slide"), MetadataValue("3"));

    log.info("one", {{"slide", "4"}, {"shape", "7"}});
    // Passing nullopt removes the key, so the second record has no user. Its slide is "3" again,
    // because the "4" given with the first call held for that record alone.
    log.setMetadataValue("user", std::nullopt);
    log.info("two");

    for (const auto& handler : {first, second}) {
        const auto records = handler->records();
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(records[0].metadata, (Metadata{{"slide", "4"}, {"shape", "7"}, {"user", "u1"}}));
        EXPECT_EQ(records[1].metadata, (Metadata{{"slide", "3"}}));
    }
    EXPECT_EQ(log.metadataValue("user"), std::nullopt);
}

TEST(MetadataValue, HasOneTextFormForStringsListsAndDictionaries) {
    const MetadataValue nested(MetadataValue::Dictionary{
        {"b", MetadataValue::Array{"x", "y"}},
        {"a", "1"},
    });
    EXPECT_EQ(MetadataValue("plain").description(), "plain");
    EXPECT_EQ(MetadataValue(MetadataValue::Array{}).description(), "[]");
    // The keys come out sorted: a precedes b although b was listed first.
    EXPECT_EQ(nested.description(), "[a: 1, b: [x, y]]");
}

// The factory is process-wide, so its registration is tried in a child process.
TEST(LoggingSystem, TakesOnlyTheFirstFactoryOfTheProcess) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto first = std::make_shared<CaptureLogHandler>();
        // This has to run before bootstrap, since the stderr handler is the fallback only while no
        // factory is registered.
        const bool fallback =
            dynamic_cast<StderrLogHandler*>(LoggingSystem::makeHandler("x").get()) != nullptr;
        const bool accepted = LoggingSystem::bootstrap([first](const std::string&) { return first; });
        const bool refused = !LoggingSystem::bootstrap(
            [](const std::string&) { return std::make_shared<CaptureLogHandler>(); });
        Logger("After").info("to the first factory");
        const bool reached = first->records().size() == 1;
        // _Exit ends the child without running the exit handlers inherited from the test program;
        // the four results are folded into 0 or 1 for the parent.
        std::_Exit(fallback && accepted && refused && reached ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavit::platform::log
