// Where the outside services are reached, and which certificate authorities their servers are trusted
// by. Code that talks to a service is handed these values instead of reading the deployment values
// itself, so that tests and the demo can point it at the service stand-in.
//
// The stand-in's servers carry certificates of a test authority. Only an environment other than
// production trusts that authority: a production process talks only to servers the system trusts.
#pragma once

#include <optional>
#include <string>

#include "tavit/common/environment/Environment.h"
#include "tavit/http/TlsTrust.h"

namespace tavit::common::endpoints {

// Origins ("https://host", no trailing slash) of the service's REST API hosts. Which one an environment
// uses, and the path after it, is the API client's table.
struct ServiceApiHosts {
    std::string production;
    std::string staging;
    std::string test;
};

// Origins of the service's web, download and asset hosts that do not follow the API's environments.
struct ServiceWebHosts {
    // Where the production appcast feed lies.
    std::string productionWeb;
    // Where the appcast feed of every other environment lies.
    std::string stagingDownload;
    // Where interaction pictures come from, in every environment.
    std::string productionAssets;
};

// Base URLs ("https://host/", with the trailing slash) of the sign-in service; the endpoints' paths follow.
struct SignInBases {
    std::string production;
    std::string staging;
    std::string auth2;
    std::string auth3;

    // The base of `environment`: stage, local and test use the staging one.
    const std::string& of(environment::Environment environment) const;
};

// Origins ("https://host[:port]", no trailing slash) of one web app of the service.
struct WebAppOrigins {
    std::string production;
    std::string staging;
    std::string local;

    // The origin of `environment`: every environment but production and local uses the staging one.
    const std::string& of(environment::Environment environment) const;
};

struct ServiceEndpoints {
    // The log-ingest API of the US region: log batches go there.
    std::string logServiceUS;
    // The same API's EU region (only named, in the crash reporter's trace-propagation list).
    std::string logServiceEU;
    ServiceApiHosts serviceApi;
    ServiceWebHosts web;
    SignInBases signIn;
    // The web apps the add-in shows: the sidebar in a document window and the wall over a slide show.
    WebAppOrigins sidebar;
    WebAppOrigins wall;
    // Origin of the maker's public web site (support and product pages).
    std::string publicSite;
    // The add-in's crash-report DSN; at the stand-in, the same key and project on its host.
    std::string addinCrashReportDsn;
    // The companion app's crash-report DSN, likewise.
    std::string appCrashReportDsn;
    platform::http::TlsTrust trust;

    // The services of this build's deployment values (config/), trusted through the system's authorities.
    static ServiceEndpoints deployment();

    // Every service at the stand-in's base URL ("https://127.0.0.1:8443", no trailing slash), its test
    // authority (PEM) trusted besides the system's, except in production.
    static ServiceEndpoints standIn(environment::Environment environment, const std::string& baseUrl,
                                    const std::string& testAuthorityPem);

    // The endpoints of a process: the stand-in's when the variable TAVIT_SERVICE_URL names its base URL
    // (with TAVIT_SERVICE_CA_FILE naming the file of its authority's certificate), the deployment's
    // otherwise. Nullopt when the authority's file cannot be read.
    static std::optional<ServiceEndpoints> forProcess(environment::Environment environment);
};

// The service API's base of `environment` on `hosts`: the path of the environment under the cluster
// `clusterId`, ending in "/" ("https://host/eu1/api/v0.5/").
std::string serviceApiBaseUrl(environment::Environment environment, const ServiceApiHosts& hosts,
                              const std::string& clusterId);

// What a session of `environment` trusts: the system's authorities, and the test authority outside
// production.
platform::http::TlsTrust trustFor(environment::Environment environment, const std::string& testAuthorityPem);

}  // namespace tavit::common::endpoints
