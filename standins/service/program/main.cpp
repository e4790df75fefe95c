// tavit-service: the service stand-in as a program, for the demo and for trying a build by hand.
//
//   tavit-service [--port N] [--host ADDRESS] [--ca-file PATH] [--flags-user ID] [--flags-cluster ID]
//                 [--wall-event UUID] [--active-poll UUID] [--file PATH=FILE]...
//                 [--addin-update-manifest FILE --addin-update-library FILE [--addin-update-extension FILE]]
//                 [--event-tokens] [--issued-secrets FILE]
//
// It serves HTTPS on the loopback address with a certificate of a test authority made at start, writes
// that authority's certificate to --ca-file (for the client to trust), prints "listening on <base URL>"
// and one line per request (method, path, body size; never header values, which may hold keys), and runs
// until SIGINT or SIGTERM. With --flags-user it answers that user's feature-flag request in the cluster
// --flags-cluster (default us1) of every non-production environment, with the slide-show control bar on;
// with --wall-event it serves a stand-in page of the wall web app for that event, whose file input and
// download link do nothing until a person uses them; with --active-poll that event has that poll,
// active, which a PUT deactivates. The crash-report envelopes of both DSNs are accepted. The asset host's
// pictures are served as small stand-in files. Each --file serves the bytes FILE holds at start at the path
// PATH (an update feed and its archive, say), typed by the file's extension.
// With --addin-update-manifest and --addin-update-library the add-in's update feed of every
// non-production environment offers that update: one item of the manifest's version and build for systems
// from 13.0 on, whose package holds the manifest and the library, and with --addin-update-extension the
// library's web-process extension as "WebExtensions/libTavitWebExtension.so".
// The sign-in service of every non-production environment is served as a standards-following
// authorization server that knows the add-in's two clients: device authorization, token endpoint
// (device code, refresh with rotation, token exchange), with the verification page at /device, where the
// user approves the code as the --flags-user of cluster --flags-cluster ("stand-in-user" when none is
// named). Its request lines name grant, client, audience and resource, never a token or code. With
// --event-tokens the routes of the --wall-event answer only a bearer token the sign-in issued for that
// event; --issued-secrets keeps FILE listing every credential the sign-in issued so far, one a line, for
// checks that none reached a log. With --stall-sidebar-page N the N-th request for the sidebar page is
// answered with its headers and the page's first part only, then silence (a server that stalls mid-body).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavit/addin/services/TavitForMacOAuth2Client.h"
#include "tavit/addin/services/TavitPowerPointAddinOAuth2Client.h"
#include "tavit/addin/updates/AddinAppcastCustomItem.h"
#include "tavit/config/Deployment.h"
#include "tavit/standins/service/AddinUpdateRoutes.h"
#include "tavit/standins/service/AssetHost.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/SignInRoutes.h"
#include "tavit/text/HtmlEscape.h"
#include "tavit/zip/ZipArchive.h"

namespace service = tavit::standins::service;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tavit-service [--port N] [--host ADDRESS] [--ca-file PATH] [--flags-user ID] "
                 "[--flags-cluster ID] [--wall-event UUID] [--active-poll UUID] [--file PATH=FILE]... "
                 "[--addin-update-manifest FILE --addin-update-library FILE [--addin-update-extension FILE]] "
                 "[--event-tokens] "
                 "[--issued-secrets FILE] [--stall-sidebar-page N]\n");
}

// Whole, in one read: the update's library is hundreds of megabytes in a test build, which a character at a
// time takes minutes to read under a sanitizer.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The add-in's update feed, where every non-production environment reads it, offering one update: the
// package of `manifestFile` and `libraryFile` as the item of the manifest's build and version.
void serveAddinUpdate(service::AddinUpdateRoutes& routes, const std::string& manifestFile,
                      const std::string& libraryFile, const std::string& extensionFile) {
    const std::string manifest = readFile(manifestFile);
    const nlohmann::json fields = nlohmann::json::parse(manifest);
    const std::string version = fields.at("version").get<std::string>();
    const std::string build = fields.at("build").get<std::string>();
    const std::filesystem::path archive = std::filesystem::temp_directory_path() /
                                          ("tavit-service-update-" + std::to_string(::getpid()) + ".zip");
    std::vector<tavit::platform::zip::ZipEntry> entries{{"manifest.json", manifest},
                                                        {"libTavitAddin.dylib", readFile(libraryFile)}};
    if (!extensionFile.empty())
        entries.push_back({"WebExtensions/libTavitWebExtension.so", readFile(extensionFile)});
    tavit::platform::zip::write_archive(archive, entries).value();
    const std::string package = readFile(archive.string());
    std::filesystem::remove(archive);
    const std::string packageUrl =
        routes.servePackage("/tavit-for-mac/updates/TavitAddin-" + build + ".zip", package);
    const std::string feed =
        "<rss version=\"2.0\" xmlns:sparkle=\"" + std::string(tavit::config::kAppcastNamespaceURI) +
        "\" xmlns:tavit=\"" + std::string(tavit::addin::updates::kAddinAppcastNamespaceURI) +
        "\"><channel><item><title>Tavit " + version + "</title><sparkle:version>" + build +
        "</sparkle:version><sparkle:shortVersionString>" + version +
        "</sparkle:shortVersionString><sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>"
        "<enclosure url=\"" +
        packageUrl + "\" length=\"" + std::to_string(package.size()) + "\"/><tavit:powerpoint-addin url=\"" +
        packageUrl + "\" length=\"" + std::to_string(package.size()) +
        "\" type=\"application/zip\"/></item></channel></rss>";
    routes.serveFeed("/tavit-for-mac/updates/appcast.xml", feed);
}

// The sidebar web app's stand-in: it asks the add-in for the presentation's event through the host API,
// writes what it read back into the presentation as the tag "TAVIT_SIDEBAR_PAGE" (so PowerPoint's side can
// see that both calls reached the add-in), with the build of the web-process extension that carried the
// calls as "TAVIT_SIDEBAR_EXTENSION_BUILD", then reports itself loaded. Its "Sign in" button starts a
// device sign-in through the host API and shows the code to confirm in the browser (also as its title).
constexpr const char* kSidebarPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Sidebar stand-in</title></head><body>
<h1>Sidebar stand-in</h1><p id="state">Calling the host API...</p>
<button id="signin">Sign in</button><p id="code"></p>
<script>
document.getElementById('signin').onclick = async () => {
  try {
    const reply = await window.webkit.messageHandlers.startDeviceAuthorization.postMessage(
      JSON.stringify({isSignup: false}));
    const authorization = typeof reply === 'string' ? JSON.parse(reply) : reply;
    document.getElementById('code').textContent =
      'Confirm ' + authorization.userCode + ' at ' + authorization.verificationUriComplete;
    document.title = 'Sign-in code ' + authorization.userCode;
  } catch (error) {
    document.title = 'Sign-in failed: ' + error.message;
  }
};
(async () => {
  const host = window.webkit.messageHandlers;
  const state = document.getElementById('state');
  try {
    const tags = await host.getPresentationTags.postMessage(JSON.stringify(['TAVIT_EVENT_UUID']));
    const eventUuid = tags.TAVIT_EVENT_UUID || 'none';
    await host.addPresentationTags.postMessage(JSON.stringify({
      TAVIT_SIDEBAR_PAGE: eventUuid, TAVIT_SIDEBAR_EXTENSION_BUILD: String(window.webkit.extensionBuild)}));
    state.textContent = 'Event ' + eventUuid;
  } catch (error) {
    state.textContent = 'Host API call failed: ' + error.message;
  }
  await host.markLoaded.postMessage('');
})();
</script></body></html>)";

service::Route logged(service::Reply reply) {
    return [reply](const service::RecordedRequest& request) {
        std::printf("%s %s (%zu bytes%s)\n", request.method.c_str(), request.path.c_str(),
                    request.body.size(), request.header("Content-Encoding").empty() ? "" : ", compressed");
        std::fflush(stdout);
        return reply;
    };
}

// `route`, answered only for a bearer token the sign-in issued for `resource`; 401 for any other request.
service::Route forTokensOf(service::Route route, service::SignInAuthority authority, std::string resource) {
    return [route = std::move(route), authority, resource](const service::RecordedRequest& request) {
        const std::string authorization = request.header("Authorization");
        if (authorization.starts_with("Bearer ") &&
            authority.accessTokenGrants(std::string_view(authorization).substr(7), resource))
            return route(request);
        std::printf("%s %s (%zu bytes) -> 401: no access token for this event\n", request.method.c_str(),
                    request.path.c_str(), request.body.size());
        std::fflush(stdout);
        service::Reply refused = service::Reply::json(R"({"error":"unauthorized"})", 401);
        refused.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        return refused;
    };
}

// --- The sign-in service ---

// A sign-in request's line: method, path, body size, the grant, client, audience and resources it names,
// and the answer's status (with the error it names). Never a token, a code or a secret.
void printSignIn(const service::SignInRequest& signIn, const service::Reply& reply) {
    std::string line = signIn.request.method + " " + signIn.request.path + " (" +
                       std::to_string(signIn.request.body.size()) + " bytes)";
    for (const char* field : {"grant_type", "audience", "resource"})
        for (const std::string& value : signIn.fields(field))
            line.append(" ").append(field).append("=").append(value);
    if (const auto client = service::identifiedClient(signIn))
        line.append(" client=").append(client->clientId);
    line.append(" -> ").append(std::to_string(reply.status));
    if (reply.status >= 400) {
        const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
            line.append(" ").append(answer["error"].get<std::string>());
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Rewrites `file` with every credential the sign-in issued so far.
void keepIssuedSecrets(const service::SignInAuthority& authority, const std::string& file) {
    if (file.empty())
        return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& secret : authority.issuedSecrets())
        out << secret << '\n';
}

service::Reply page(std::string title, const std::string& body, int status = 200) {
    service::Reply reply = service::Reply::withStatus(status);
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::move(title) +
                 "</title></head><body>" + body + "</body></html>";
    return reply;
}

// The sign-in endpoints at the base the test environment's configuration names, the verification page
// and its approval, which signs the user `subject` of `cluster` in.
void serveSignIn(service::ServiceStandIn& standIn, service::SignInAuthority authority,
                 const std::string& subject, const std::string& cluster, const std::string& secretsFile) {
    namespace addin = tavit::addin::services;
    authority.addClient(std::string(addin::TavitForMacOAuth2Client::kClientId));
    authority.addClient(std::string(addin::TavitPowerPointAddinOAuth2Client::kClientId));
    auto endpoint = [authority, secretsFile](bool device) mutable {
        return [authority, secretsFile, device](const service::RecordedRequest& request) mutable {
            const service::SignInRequest signIn{request, service::decodeForm(request.body)};
            service::Reply reply = device ? authority.deviceAuthorization(signIn) : authority.token(signIn);
            keepIssuedSecrets(authority, secretsFile);
            printSignIn(signIn, reply);
            return reply;
        };
    };
    standIn.on("POST", "/" + std::string(service::SignInRoutes::kDeviceCodePath), endpoint(true));
    standIn.on("POST", "/" + std::string(service::SignInRoutes::kTokenPath), endpoint(false));
    // The verification page the add-in opens in the browser: the code, and a button that approves it.
    standIn.on("GET", "/device", [](const service::RecordedRequest& request) {
        const service::SignInRequest signIn{request, service::decodeForm(request.query)};
        const std::string code = tavit::platform::text::escape_html(signIn.field("user_code"));
        std::printf("GET /device\n");
        std::fflush(stdout);
        return page("Sign in to Tavit", "<p>Confirm the code shown in PowerPoint: <b>" + code +
                                            "</b></p><form method=\"post\" action=\"/device/approve\">"
                                            "<input type=\"hidden\" name=\"user_code\" value=\"" +
                                            code + "\"><button>Approve</button></form>");
    });
    standIn.on("POST", "/device/approve",
               [authority, subject, cluster](const service::RecordedRequest& request) mutable {
                   const service::SignInRequest signIn{request, service::decodeForm(request.body)};
                   const bool approved = authority.approveDevice(signIn.field("user_code"), subject,
                                                                 {{"cluster_id", cluster},
                                                                  {"email", subject + "@example.com"},
                                                                  {"name", "Stand-in Presenter"}});
                   std::printf("POST /device/approve -> %s\n", approved ? "approved" : "unknown code");
                   std::fflush(stdout);
                   return approved ? page("Device approved", "<p>You can go back to PowerPoint.</p>")
                                   : page("Unknown code", "<p>This code is unknown or has expired.</p>", 404);
               });
}

}  // namespace

int main(int argc, char** argv) {
    service::ServiceStandIn::Options options;
    std::string caFile;
    std::string flagsUser;
    std::string flagsCluster = "us1";
    std::string wallEvent;
    std::string activePoll;
    std::vector<std::pair<std::string, std::string>> files;
    std::string updateManifest;
    std::string updateLibrary;
    std::string updateExtension;
    bool eventTokens = false;
    std::string secretsFile;
    // The request for the sidebar page (counted from 1) whose body stalls after its first part; 0: none.
    int stalledSidebarRequest = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--event-tokens") {
            eventTokens = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const std::string value = argv[++i];
        if (argument == "--port") {
            options.port = std::atoi(value.c_str());
        } else if (argument == "--host") {
            options.host = value;
        } else if (argument == "--ca-file") {
            caFile = value;
        } else if (argument == "--flags-user") {
            flagsUser = value;
        } else if (argument == "--flags-cluster") {
            flagsCluster = value;
        } else if (argument == "--wall-event") {
            wallEvent = value;
        } else if (argument == "--active-poll") {
            activePoll = value;
        } else if (argument == "--file" && value.starts_with('/') && value.find('=') != std::string::npos) {
            files.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        } else if (argument == "--addin-update-manifest") {
            updateManifest = value;
        } else if (argument == "--addin-update-library") {
            updateLibrary = value;
        } else if (argument == "--addin-update-extension") {
            updateExtension = value;
        } else if (argument == "--issued-secrets") {
            secretsFile = value;
        } else if (argument == "--stall-sidebar-page") {
            stalledSidebarRequest = std::atoi(value.c_str());
        } else {
            usage();
            return 2;
        }
    }

    // Signals are taken by sigwait below, not by a handler; the server's threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        service::TestCertificateAuthority authority("Tavit Service Stand-in CA");
        options.authority = &authority;
        service::ServiceStandIn standIn(options);
        service::SignInAuthority::Options signInOptions;
        signInOptions.verificationUri = standIn.baseUrl() + "/device";
        service::SignInAuthority signIn(signInOptions);
        serveSignIn(standIn, signIn, flagsUser.empty() ? "stand-in-user" : flagsUser, flagsCluster,
                    secretsFile);
        // The log-ingest API accepts a batch with 202 and a request id.
        standIn.on("POST", "/log/v1", logged(service::Reply::json(R"({"requestId":"stand-in"})", 202)));
        // The service's telemetry API accepts an event with 204 and no body, under the base path of every
        // environment for the default cluster (telemetry never names another).
        for (const char* base :
             {"/eu1/api/v0.5/", "/eu1/development2/", "/eu1/development3/", "/eu1/api/development/"}) {
            standIn.on("POST", std::string(base) + "telemetry", logged(service::Reply::withStatus(204)));
        }
        // The crash reporter's envelopes, at the project of each deployment DSN.
        for (const std::string_view dsn :
             {tavit::config::kAddinCrashReportDsn, tavit::config::kAppCrashReportDsn}) {
            const std::string project(dsn.substr(dsn.rfind('/') + 1));
            standIn.on("POST", "/api/" + project + "/envelope/", logged(service::Reply::json("{}")));
        }
        // The signed-in user's feature flags, with the flags the updater and the slide show read.
        if (!flagsUser.empty()) {
            for (const char* environmentPath : {"/api/development/", "/development2/", "/development3/"}) {
                standIn.on("GET", "/" + flagsCluster + environmentPath + "feature-flags/user/" + flagsUser,
                           logged(service::Reply::json(
                               R"({"experienceId":"stand-in","flags":{"addin-updates":{"value":true},)"
                               R"("2025-11:presenter-control-bar-in-ppi-mac":{"value":true}}})")));
            }
        }
        // The wall web app of the event, as the add-in loads it over a slide show (the query names the
        // section and the add-in; the stand-in's page is the same for all).
        if (!wallEvent.empty()) {
            service::Reply wall;
            wall.contentType = "text/html; charset=utf-8";
            // The page takes its final title only once the add-in's host API has answered its call with a
            // value; a refusal shows in the title, and without the handler the call throws and the title
            // stays.
            wall.body =
                "<!doctype html><html><head><meta charset=\"utf-8\">"
                "<title>Tavit wall stand-in (loading)</title></head>"
                "<body style=\"margin:0;background:#1B2A41;color:#fff;font:32px sans-serif;display:flex;"
                "align-items:center;justify-content:center;height:100vh\">Wall of event " +
                wallEvent +
                "<input id=\"picture\" type=\"file\" accept=\"image/*\">"
                "<a id=\"export\" href=\"/export/results.csv\" download>Export</a>"
                "<p id=\"answer\"></p><script>const answered = (answer) => {"
                " document.getElementById('answer').textContent = 'Host API: ' + answer;"
                " document.title = 'Tavit wall stand-in'; };"
                "const refused = (error) => { document.title = 'Tavit wall stand-in (refused: ' + error + "
                "')'; };"
                "window.webkit.messageHandlers.markLoaded.postMessage('').then(answered, refused);"
                "</script></body></html>";
            standIn.on("GET", "/event/" + wallEvent, logged(wall));
            service::Reply results;
            results.contentType = "text/csv";
            results.body = "question,votes\nA,3\n";
            standIn.on("GET", "/export/results.csv", logged(results));
            if (!activePoll.empty()) {
                for (const char* environmentPath :
                     {"/api/development/", "/development2/", "/development3/"}) {
                    const std::string path = "/" + flagsCluster + environmentPath + "events/" + wallEvent +
                                             "/polls-v2/" + activePoll;
                    service::Route poll = logged(service::Reply::json(
                        R"({"uuid":")" + activePoll + R"(","eventUuid":")" + wallEvent +
                        R"(","sectionUuid":"stand-in","active":true,"questions":[],"isQuiz":false})"));
                    service::Route deactivation =
                        logged(service::Reply::json(R"({"uuid":")" + activePoll + R"(","active":false})"));
                    if (eventTokens) {
                        const std::string event = standIn.baseUrl() + "/events/" + wallEvent;
                        poll = forTokensOf(std::move(poll), signIn, event);
                        deactivation = forTokensOf(std::move(deactivation), signIn, event);
                    }
                    standIn.on("GET", path, std::move(poll));
                    standIn.on("PUT", path, std::move(deactivation));
                }
            }
        }
        // The sidebar web app, at the base URL (its query names the add-in's instance and capabilities).
        service::Reply sidebarPage;
        sidebarPage.body = kSidebarPage;
        sidebarPage.contentType = "text/html; charset=utf-8";
        if (stalledSidebarRequest > 0) {
            // That request's answer is a longer page (8 KB of a comment after its head), of which it sends
            // its headers and the first 4.5 KB, then nothing more until the stand-in stops.
            service::Reply stalled = sidebarPage;
            stalled.body.insert(stalled.body.find("<body>") + 6, "<!--" + std::string(8192, '.') + "-->");
            stalled.stallAfter = 4608;
            auto requests = std::make_shared<std::atomic<int>>(0);
            standIn.on("GET", "/",
                       [page = logged(sidebarPage), stalled, requests,
                        stalledSidebarRequest](const service::RecordedRequest& request) {
                           service::Reply reply = page(request);
                           if (++*requests == stalledSidebarRequest) {
                               std::printf("  (this answer stalls after its first 4.5 KB)\n");
                               std::fflush(stdout);
                               return stalled;
                           }
                           return reply;
                       });
        } else {
            standIn.on("GET", "/", logged(sidebarPage));
        }
        // The pictures the add-in caches: the fixed placeholder-slide pictures and the control bar's icons.
        service::AssetHost assets(standIn);
        assets.serveAddinPictures();
        // The global API generates the user's add-in package and hands out the onboarding presentation.
        service::AddinUpdateRoutes addinRoutes(standIn);
        addinRoutes.serveGenerator();
        addinRoutes.servePresentation(service::addinPackageWithCodeIdentity("onboarding"));
        for (const auto& [path, file] : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                throw std::runtime_error("cannot read " + file);
            }
            service::Reply reply;
            reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            const std::string extension = std::filesystem::path(file).extension().string();
            reply.contentType = extension == ".xml"    ? "application/rss+xml"
                                : extension == ".zip"  ? "application/zip"
                                : extension == ".html" ? "text/html; charset=utf-8"
                                                       : "application/octet-stream";
            standIn.on("GET", path, logged(std::move(reply)));
        }
        if (!updateManifest.empty() && !updateLibrary.empty())
            serveAddinUpdate(addinRoutes, updateManifest, updateLibrary, updateExtension);
        if (!caFile.empty()) {
            authority.writeCertificate(caFile);
        }
        std::printf("listening on %s\n", standIn.baseUrl().c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stopSignals, &received);
        standIn.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tavit-service: %s\n", error.what());
        return 1;
    }
    return 0;
}
