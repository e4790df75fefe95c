// The app's client of the service's global API: it has the service generate the user's add-in package
// and downloads the onboarding presentation. Both are single attempts over the process's shared session;
// a client holds no state between calls, and copies share the session.
//
// Failures are thrown as the platform's errors where there is one behind the HTTP client's: the file
// system's error (std::filesystem::filesystem_error, with its errno) when a file cannot be made or put
// into place, the HTTP client's transport error (with its URL-loading code, -1009 offline) when the
// transfer fails, and the HTTP client's unacceptable-status error for an answer outside 200-299.
//
// A refused answer never lands on disk: the package in place stays untouched, and the service's text is
// kept in the error (refusedAnswerText).
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavit/async/Task.h"
#include "tavit/http/Headers.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"

namespace tavit::app::services {

// The body of the package request: exactly these two keys, in this order.
struct GenerateAddinRequestData {
    std::string homeDirectory;
    std::string codeIdentity;

    // {"homeDirectory":"...","codeIdentity":"..."}
    std::string json() const;
};

class TavitGlobalApiClient {
  public:
    using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

    static constexpr const char* kGeneratePath = "powerpoint-addin/v3/generate";
    static constexpr const char* kPresentationPath = "powerpoint-addin/presentation";

    // `baseUrl` ends with "/" ("https://<host>/global/api/"); paths are appended to it as they stand.
    TavitGlobalApiClient(HttpHeaders httpHeaders, platform::http::Session session, std::string baseUrl,
                         platform::log::Logger log = platform::log::Logger("TavitGlobalApiClient"));

    const HttpHeaders& httpHeaders() const { return httpHeaders_; }
    const std::string& baseUrl() const { return baseUrl_; }

    // Stores the package generated for the user at `destination`, replacing a file there and making
    // missing folders on the way, once the service has accepted the request; a refused or failed
    // request leaves whatever was at `destination` as it was.
    platform::async::Task<void> generateAddin(std::string homeDirectory, std::string codeIdentity,
                                              std::filesystem::path destination) const;

    // Downloads the onboarding presentation into a new folder of its own, readable only by the user,
    // inside `directory`, under the name the service suggests made safe (presentationFileName), and
    // returns the file's path.
    platform::async::Task<std::filesystem::path> downloadPresentation(std::filesystem::path directory) const;

    // A plain file name for the presentation: the Content-Disposition's name (else the URL's last path
    // segment) without folders, control characters or leading dots, ending in a presentation extension
    // (".pptx" appended when it has none); "Onboarding.pptx" when nothing is left.
    static std::string presentationFileName(std::optional<std::string_view> contentDisposition,
                                            std::string_view url);

    // The text of the service's answer to a refused request, when `error` is that refusal and the answer
    // had a body.
    static std::optional<std::string> refusedAnswerText(const std::exception_ptr& error);

  private:
    platform::http::Request request(std::string method, std::string_view path) const;

    platform::log::Logger log_;
    HttpHeaders httpHeaders_;
    platform::http::Session session_;
    std::string baseUrl_;
};

}  // namespace tavit::app::services
