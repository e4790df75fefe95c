// The app's client of the service's global API: it has the service generate the user's add-in package
// and downloads the onboarding presentation. Both are single attempts over the process's shared session;
// a client holds no state between calls, and copies share the session.
//
// A request that fails gives back a GlobalApiError: the transfer's failure (with its URL-loading code,
// -1009 offline), the service's refusal (an answer outside 200-299), or the file system's error (with its
// errno) when a file cannot be made or put into place.
//
// A refused answer never lands on disk: the package in place stays untouched, and the service's text is
// kept in the error (`answer`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tavit/async/Task.h"
#include "tavit/http/Headers.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Session.h"
#include "tavit/log/Logger.h"
#include "tavit/result/Result.h"

namespace tavit::app::services {

// Why a request of the client failed.
struct GlobalApiError {
    enum class Kind {
        // The transfer did not complete: `code` says why.
        transport,
        // The service answered with a status outside 200-299: `status`, and its text in `answer` when the
        // answer had a body (a body past kLongestUnsuccessfulBody cut at a character's start, "…" ending it).
        refused,
        // A file or folder could not be made or put into place: `fileError` is the file system's code.
        file,
    };

    static GlobalApiError of(const platform::http::HttpError& error);
    static GlobalApiError of(const std::system_error& error);

    // No network at all (-1009), as opposed to a service that cannot be reached.
    bool offline() const {
        return kind == Kind::transport && code == platform::http::UrlErrorCode::not_connected_to_internet;
    }

    Kind kind = Kind::transport;
    // The failure's own description, as logs and error views show it.
    std::string text;
    platform::http::UrlErrorCode code = platform::http::UrlErrorCode::unknown;
    int status = 0;
    std::optional<std::string> answer;
    std::error_code fileError;
};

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
    platform::async::Task<platform::Result<void, GlobalApiError>> generateAddin(
        std::string homeDirectory, std::string codeIdentity, std::filesystem::path destination) const;

    // Downloads the onboarding presentation into a new folder of its own, readable only by the user,
    // inside `directory`, under the name the service suggests made safe (presentationFileName), and
    // returns the file's path.
    platform::async::Task<platform::Result<std::filesystem::path, GlobalApiError>> downloadPresentation(
        std::filesystem::path directory) const;

    // A plain file name for the presentation: the Content-Disposition's name (else the URL's last path
    // segment) without folders, control characters or leading dots, ending in a presentation extension
    // (".pptx" appended when it has none); "Onboarding.pptx" when nothing is left.
    static std::string presentationFileName(std::optional<std::string_view> contentDisposition,
                                            std::string_view url);

  private:
    platform::http::Request request(std::string method, std::string_view path) const;

    platform::log::Logger log_;
    HttpHeaders httpHeaders_;
    platform::http::Session session_;
    std::string baseUrl_;
};

}  // namespace tavit::app::services
