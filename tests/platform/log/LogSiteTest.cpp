/*
 * Checks which function name, file and line a log record carries. One test reduces raw compiler
 * signatures to a bare name through LogSite; the other logs from a small class through a Logger
 * and reads the records back from a CaptureLogHandler. The second test compares record positions
 * and line numbers, so the layout of the logging class is part of its expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/LogSite.h"
#include "tavit/log/Logger.h"

namespace tavit::platform::log {
namespace {

TEST(LogSite, ReducesCompilerSignaturesToTheBareName) {
    const std::pair<const char*, const char*> cases[] = {
        {"void f()", "f"},
        {"int main()", "main"},
        {"std::int64_t tavit::x::Registry::keyId(tavit::x::Connection&, bool) const", "keyId"},
        {"tavit::x::Registry::Registry(Options)", "Registry"},
        {"tavit::x::Registry::~Registry()", "~Registry"},
        {"std::vector<std::pair<int, int> > tavit::f(std::map<int, int>)", "f"},
        {"void tavit::x::Box<T>::put(T) [with T = int]", "put"},
        {"tavit::x::Task<void> tavit::x::C::write(std::string)", "write"},
        {"void {anonymous}::helper()", "helper"},
        {"tavit::x::C::onConnection()::<lambda()>", "onConnection"},
        {"", ""},
    };
    for (const auto& [signature, name] : cases) {
        SCOPED_TRACE(signature);
        EXPECT_EQ(LogSite::bareFunctionName(signature), name);
    }
}

class Addin {
  public:
    explicit Addin(const Logger& log) : log_(log) { log_.info("made"); }
    void onConnection() const {
        log_.info("connected");
        // The record made inside this lambda must still carry the name of the enclosing method, as
        // the signature case ending in "<lambda()>" does above.
        const auto later = [this] { log_.info("in a lambda"); };
        later();
        log_.info("named", {}, LogSite::named("onConnection(init:host:runtimeContext:)"));
    }

  private:
    const Logger& log_;
};

TEST(LogSite, NamesTheCallingFunctionAsWritten) {
    auto capture = std::make_shared<CaptureLogHandler>();
    const Logger log("Addin", capture);
    const Addin addin(log);
    addin.onConnection();

    const auto records = capture->records();
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0].function, "Addin");
    EXPECT_EQ(records[1].function, "onConnection");
    EXPECT_EQ(records[2].function, "onConnection");
    EXPECT_EQ(records[3].function, "onConnection(init:host:runtimeContext:)");
    for (const auto& record : records) {
        EXPECT_NE(record.file.find("LogSiteTest.cpp"), std::string::npos);
        EXPECT_GT(record.line, 0U);
    }
    // The named call stands three lines below the first call in onConnection, so a line added or
    // removed between them breaks this check.
    EXPECT_EQ(records[3].line, records[1].line + 3);
}

}  // namespace
}  // namespace tavit::platform::log
