#include "tavit/common/crashreport/SentryInit.h"

#include <gtest/gtest.h>

#include "CrashReportTestSupport.h"
#include "tavit/common/environment/MachineArchitecture.h"
#include "tavit/config/Deployment.h"

namespace tavit::common::crashreport {
namespace {

using environment::Environment;
using testing::CrashReportTest;

AddinSentryValues addinValues(const std::string& dsn) {
    AddinSentryValues values;
    values.dsn = dsn;
    values.envConfig = Environment::auth2;
    values.instanceId = "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90";
    values.buildInfo = environment::AddinBuildInfo::current();
    values.powerPointVersion = "16.84";
    return values;
}

TEST(SentryInitTest, ConfigureFillsTheOptions) {
    SentryInit init;
    init.configure("https://k@ingest.example.net/1", Environment::auth3, "instance-1");
    const auto& options = init.options;
    EXPECT_EQ(options.dsn, "https://k@ingest.example.net/1");
    EXPECT_EQ(options.environment, "auth3");
    EXPECT_FALSE(options.debug);
    EXPECT_EQ(options.diagnostic_level, platform::crash::Level::debug);
    EXPECT_DOUBLE_EQ(options.sample_rate, 0.2);
    EXPECT_EQ(options.traces_sample_rate, 0.5);
    EXPECT_FALSE(options.send_default_pii);
    EXPECT_TRUE(options.enable_crash_handler);
    EXPECT_FALSE(options.enable_app_hang_tracking);
    // The flags are joined, so a failure here does not tell which one is off.
    EXPECT_TRUE(options.enable_swizzling && options.enable_network_breadcrumbs &&
                options.enable_capture_failed_requests && options.enable_network_tracking &&
                options.enable_propagate_traceparent);
    EXPECT_EQ(options.failed_request_targets, ownDomains());
    // Trace headers may go to the own domains and also to the two log addresses, EU before US; the
    // comparison is by order. Failed requests are watched on the own domains alone.
    std::vector<std::string> propagation = ownDomains();
    propagation.push_back("https://" + std::string(config::kLogServiceHostEU) + "/log/v1");
    propagation.push_back("https://" + std::string(config::kLogServiceHostUS) + "/log/v1");
    EXPECT_EQ(options.trace_propagation_targets, propagation);
    EXPECT_EQ(options.in_app_includes, (std::vector<std::string>{"Tavit", "libTavitAddin"}));

    // What earlier runs stored is read with the bounds of every JSON text from outside.
    ASSERT_TRUE(options.read_stored_json);
    // In nlohmann's lists, pairs that begin with text make an object, while {1} makes the array
    // [1].
    EXPECT_EQ(options.read_stored_json(R"({"event_id":"e","n":[1]})"),
              (nlohmann::json{{"event_id", "e"}, {"n", {1}}}));
    // This text is well-formed, 600 arrays deep, so a bound refuses it and not its syntax. The
    // next one breaks off after the colon; both give no value.
    EXPECT_FALSE(options.read_stored_json(std::string(600, '[') + std::string(600, ']')));
    EXPECT_FALSE(options.read_stored_json("{\"event_id\":"));

    platform::crash::Breadcrumb foreign;
    foreign.data = {{"url", "https://example.org/"}};
    ASSERT_TRUE(options.before_breadcrumb);
    EXPECT_FALSE(options.before_breadcrumb(foreign));

    platform::crash::Scope scope;
    options.initial_scope(scope);
    EXPECT_EQ(scope.tags(), (std::map<std::string, std::string>{
                                {"instance_id", "instance-1"},
                                {"os_arch", environment::machineArchitecture().value_or("unknown")}}));
}

TEST(SentryInitTest, TheAddinsReleaseDistributionAndExactlyFiveTags) {
    SentryInit init;
    init.configureAddinSentryOptions(addinValues("https://k@ingest.example.net/1"));
    EXPECT_EQ(init.options.release, "1.14.1.3967");
    EXPECT_EQ(init.options.dist, "release");
    EXPECT_EQ(init.options.environment, "auth2");

    platform::crash::Scope scope;
    init.options.initial_scope(scope);
    const auto& tags = scope.tags();
    ASSERT_EQ(tags.size(), 5U);
    EXPECT_EQ(tags.at("instance_id"), "0d6f3c1e-6a52-4a4b-9d0e-3f1f2b7c8a90");
    EXPECT_EQ(tags.at("app"), "PowerPoint 16.84");
    EXPECT_EQ(tags.at("powerpoint_version"), "16.84");
    EXPECT_FALSE(tags.at("os_arch").empty());
    // The architecture depends on the machine that runs the test, so the two tags are compared
    // with each other and not with a literal.
    EXPECT_EQ(tags.at("os_arch"), tags.at("app_arch"));
}

TEST(SentryInitTest, AnUnknownArchitectureIsNamedSo) {
    SentryInit init;
    // Replaced before configuring, so that it counts whether the function is called then or only
    // when the scope is filled.
    init.machineArchitecture = [] { return std::nullopt; };
    init.configureAddinSentryOptions(addinValues("https://k@ingest.example.net/1"));
    platform::crash::Scope scope;
    init.options.initial_scope(scope);
    EXPECT_EQ(scope.tags().at("os_arch"), "unknown");
    EXPECT_EQ(scope.tags().at("app_arch"), "unknown");
}

TEST_F(CrashReportTest, TheStartedAddinReportsCarryItsNamesAndTags) {
    SentryInit init;
    init.configureAddinSentryOptions(addinValues(dsn()));
    start(init);
    // The event is empty, so the release, environment and tags found in the payload come from the
    // options.
    ASSERT_TRUE(reporter_->capture_event({}));
    const auto payloads = events(1);
    ASSERT_EQ(payloads.size(), 1U);
    EXPECT_EQ(payloads[0].at("release"), "1.14.1.3967");
    EXPECT_EQ(payloads[0].at("dist"), "release");
    EXPECT_EQ(payloads[0].at("environment"), "auth2");
    EXPECT_EQ(payloads[0].at("tags").size(), 5U);
    EXPECT_EQ(payloads[0].at("tags").at("app"), "PowerPoint 16.84");
}

}  // namespace
}  // namespace tavit::common::crashreport
