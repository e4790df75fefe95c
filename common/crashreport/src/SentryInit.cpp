/*
 * Fills one options object that the crash client later reads. The general set-up writes the values
 * shared by processes, and the add-in's set-up runs it first, then adds its release data and
 * replaces the initial scope. Filters and the architecture source are copied into the callbacks,
 * so the callbacks do not depend on this object staying alive.
 */
#include "tavit/common/crashreport/SentryInit.h"

#include "tavit/common/endpoints/ServiceEndpoints.h"
#include "tavit/common/environment/MachineArchitecture.h"
#include "tavit/common/records/JsonText.h"

namespace tavit::common::crashreport {

SentryInit::SentryInit() : machineArchitecture(&environment::machineArchitecture) {}

std::string SentryInit::architectureOrUnknown() const {
    // The function must be set: calling an empty std::function throws std::bad_function_call.
    return machineArchitecture().value_or("unknown");
}

void SentryInit::configure(const std::string& dsn, environment::Environment environment,
                           const std::string& instanceId) {
    options.dsn = dsn;
    options.environment = std::string(environment::rawValue(environment));
    options.debug = false;
    options.diagnostic_level = platform::crash::Level::debug;
    options.sample_rate = 0.2;
    options.send_default_pii = false;
    options.enable_crash_handler = true;
    options.enable_app_hang_tracking = false;
    options.traces_sample_rate = 0.5;
    options.enable_swizzling = true;
    options.enable_network_breadcrumbs = true;
    // The filter is copied here, so a later change to the member does not reach options already
    // configured.
    options.before_breadcrumb = [filters = filters](platform::crash::Breadcrumb breadcrumb) {
        return filters.breadcrumbFilter(std::move(breadcrumb));
    };
    options.enable_capture_failed_requests = true;
    options.failed_request_targets = ownDomains();
    options.enable_network_tracking = true;
    options.enable_propagate_traceparent = true;
    options.trace_propagation_targets = ownDomains();
    // The log services get trace headers but are not among the failed-request targets, which hold
    // the own domains alone. Both regions come from the deployment values, whatever endpoints the
    // process itself uses.
    const auto deployment = endpoints::ServiceEndpoints::deployment();
    options.trace_propagation_targets.push_back(deployment.logServiceEU);
    options.trace_propagation_targets.push_back(deployment.logServiceUS);
    options.in_app_includes = {"Tavit", "libTavitAddin"};
    // What an earlier run stored is read with the bounds of every other outside text.
    options.read_stored_json = [](std::string_view text) -> std::optional<nlohmann::json> {
        std::optional<Json> value = readJsonText(text);
        if (!value) {
            return std::nullopt;
        }
        return nlohmann::json(*value);
    };
    // The architecture is asked for when the scope is set up, not now; replacing the member after
    // this call has no effect on this callback.
    options.initial_scope = [instanceId, architecture = machineArchitecture](platform::crash::Scope& scope) {
        scope.set_tag("instance_id", instanceId);
        scope.set_tag("os_arch", architecture().value_or("unknown"));
    };
}

void SentryInit::configureAddinSentryOptions(const AddinSentryValues& values) {
    // Must come first: it assigns its own initial scope, which would otherwise overwrite the
    // fuller one set below.
    configure(values.dsn, values.envConfig, values.instanceId);
    // Marketing version "2.5" with project version 130 gives "2.5.130".
    options.release =
        values.buildInfo.marketingVersion + "." + std::to_string(values.buildInfo.projectVersion);
    options.dist = values.buildInfo.distributionName;
    const std::string powerPointVersion = values.powerPointVersion;
    const std::string appArchitecture = architectureOrUnknown();
    // Replaces the scope callback from configure() instead of extending it, so "instance_id" and
    // "os_arch" have to be set again here. "app_arch" was read above, while "os_arch" is read when
    // the callback runs.
    options.initial_scope = [instanceId = values.instanceId, architecture = machineArchitecture,
                             powerPointVersion, appArchitecture](platform::crash::Scope& scope) {
        scope.set_tag("instance_id", instanceId);
        scope.set_tag("os_arch", architecture().value_or("unknown"));
        scope.set_tags({{"app", "PowerPoint " + powerPointVersion},
                        {"app_arch", appArchitecture},
                        {"powerpoint_version", powerPointVersion}});
    };
}

}  // namespace tavit::common::crashreport
