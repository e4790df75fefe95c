/*
 * Builds the two requests of the global API, runs them through the shared session and turns their
 * failures into values. The member functions only prepare a request with its limits, then hand it
 * with a copy of the session to a free coroutine, so a running task refers to nothing inside the
 * client. Both coroutines go through one download helper, which converts the HTTP client's
 * exceptions into a GlobalApiError. The package is downloaded straight to its destination, while
 * the presentation first gets a private folder and a working name, because its real name is known
 * only from the answer. That name comes from the service and is cleaned before it becomes a path.
 */
#include "tavit/app/services/TavitGlobalApiClient.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "tavit/common/records/JSONWriter.h"
#include "tavit/http/HttpError.h"
#include "tavit/http/Response.h"
#include "tavit/text/Codec.h"
#include "tavit/text/Quote.h"
#include "tavit/text/Trim.h"
#include "tavit/url/UrlComponents.h"

namespace tavit::app::services {

namespace {

namespace fs = std::filesystem;
using platform::http::HttpError;
using platform::http::Request;
using platform::http::Response;
using platform::http::Session;

constexpr std::string_view kDefaultPresentationStem = "Onboarding";
constexpr std::string_view kDefaultPresentationExtension = ".pptx";
// Written in lower case and with the dot, because the lookup lowercases the candidate and compares
// whole strings: ".PPTX" matches, "pptx" does not.
constexpr std::array<std::string_view, 8> kPresentationExtensions = {".pptx", ".pptm", ".ppt",  ".ppsx",
                                                                     ".ppsm", ".pps",  ".potx", ".potm"};
// The bounds of the two downloads: a presentation may be large, the generated add-in is small.
constexpr std::size_t kLongestPresentation = 512 * 1024 * 1024;
constexpr std::size_t kLongestGeneratedAddin = 64 * 1024 * 1024;
// Well below the file system's limit on one name, with room for the extension.
constexpr std::size_t kMaximumStemBytes = 120;

using Failure = GlobalApiError;

// The file system's error behind a download's transport error (the download file that cannot be made or
// put into place) is what callers tell apart; it is the failure then.
GlobalApiError failureOf(const HttpError& error) {
    // An exception_ptr does not tell its type, so it is rethrown here to be caught by type. A
    // std::filesystem::filesystem_error derives from std::system_error and so takes the first
    // handler too.
    if (const std::exception_ptr underlying = error.underlying()) {
        try {
            std::rethrow_exception(underlying);
        } catch (const std::system_error& fileError) {
            return GlobalApiError::of(fileError);
        } catch (const std::exception&) {
            // Nothing of the file system's: the HTTP client's error says it all.
        }
    }
    return GlobalApiError::of(error);
}

// Parameters are taken by value because the coroutine can suspend: references to a caller's locals
// could dangle by the time it resumes. Only HttpError becomes a failed result; another exception
// passes on to whoever awaits the task.
platform::async::Task<platform::Result<Response, Failure>> download(Session session, Request request,
                                                                    fs::path destination) {
    try {
        co_return co_await session.download(std::move(request), std::move(destination));
    } catch (const HttpError& error) {
        co_return platform::fail(failureOf(error));
    }
}

platform::async::Task<platform::Result<void, Failure>> generate(Session session, Request request,
                                                                fs::path destination) {
    // The folders are made before anything is sent, so a destination that cannot exist costs no
    // request. They stay when the request then fails. This step also has to come before the
    // download because that call moves `destination` away.
    std::error_code made;
    fs::create_directories(destination.parent_path(), made);
    if (made)
        co_return platform::fail(GlobalApiError::of(
            fs::filesystem_error("cannot create directories", destination.parent_path(), made)));
    const platform::Result<Response, Failure> response =
        co_await download(std::move(session), std::move(request), std::move(destination));
    if (!response)
        co_return platform::fail(response.error());
    co_return platform::Result<void, Failure>();
}

// A folder only the user can enter, so that no one else can swap the file between download and open.
platform::Result<fs::path, Failure> makePrivateFolder(const fs::path& directory) {
    std::error_code made;
    fs::create_directories(directory, made);
    if (made)
        return platform::fail(
            GlobalApiError::of(fs::filesystem_error("cannot create directories", directory, made)));
    // mkdtemp creates the folder with mode 0700 and writes the chosen name over the six X's in
    // this buffer, which is why the string is not const and is what gets returned. Folders made
    // above it on the way have ordinary permissions.
    std::string pattern = (directory / "TavitOnboarding-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Saved at once, since building the message allocates and may change errno.
        const int error = errno;
        return platform::fail(
            GlobalApiError::of(fs::filesystem_error("cannot create the presentation's folder", directory,
                                                    std::error_code(error, std::generic_category()))));
    }
    return fs::path(pattern);
}

platform::async::Task<platform::Result<fs::path, Failure>> fetchPresentation(Session session, Request request,
                                                                             fs::path directory) {
    const platform::Result<fs::path, Failure> folder = makePrivateFolder(directory);
    if (!folder)
        co_return platform::fail(folder.error());
    // A fixed working name serves until the headers arrive. It cannot clash with the final name,
    // which ends in a presentation extension. Both lie in the same folder, so the rename stays
    // within one file system and copies nothing.
    const fs::path partial = *folder / "presentation.download";
    platform::Result<Response, Failure> response =
        co_await download(std::move(session), std::move(request), partial);
    std::error_code renamed;
    if (response) {
        const fs::path file = *folder / TavitGlobalApiClient::presentationFileName(
                                            response->headers.get("Content-Disposition"), response->url);
        fs::rename(partial, file, renamed);
        if (!renamed)
            co_return file;
        // A failed rename takes the place of the successful response, so from here on `response`
        // holds an error whichever way it got here, and reading error() below is valid.
        response =
            platform::fail(GlobalApiError::of(fs::filesystem_error("cannot rename", partial, file, renamed)));
    }
    // A failure to clean up is dropped so that the caller gets the error that ended the download.
    // Removing the whole folder takes a leftover partial file with it.
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    co_return platform::fail(response.error());
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    // The character goes through unsigned char because tolower is undefined for negative values
    // other than EOF, which bytes of non-ASCII names would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The file name of a Content-Disposition field: the extended form (RFC 6266, "filename*=UTF-8''...")
// before the plain one.
std::optional<std::string> dispositionFileName(std::string_view field) {
    std::optional<std::string> plain;
    std::size_t start = 0;
    // The bound includes size() so that an empty field or a final ";" gives one empty parameter,
    // which is skipped. `start` then becomes size() + 1 and the loop ends, so substr never gets a
    // position past the end.
    while (start <= field.size()) {
        std::size_t end = start;
        bool quoted = false;
        while (end < field.size() && (quoted || field[end] != ';')) {
            if (field[end] == '"')
                quoted = !quoted;
            ++end;
        }
        const std::string_view parameter =
            platform::text::trim_whitespace_and_newlines(field.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string name =
            lowercased(platform::text::trim_whitespace_and_newlines(parameter.substr(0, equals)));
        std::string_view value = platform::text::trim_whitespace_and_newlines(parameter.substr(equals + 1));
        if (name == "filename*") {
            const std::size_t quote = value.find('\'');
            // The value reads charset'language'name, and the name starts after the second quote.
            // The charset is not looked at. With a quote missing, or a name that does not decode,
            // the loop goes on and the plain form can still be used.
            const std::size_t second = quote == std::string_view::npos ? quote : value.find('\'', quote + 1);
            if (second != std::string_view::npos) {
                if (std::optional<std::string> decoded =
                        platform::url::percent_decode(value.substr(second + 1)))
                    return decoded;
            }
        } else if (name == "filename" && !plain) {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            plain = std::string(value);
        }
    }
    return plain;
}

bool isPresentationExtension(const std::string& extension) {
    const std::string lower = lowercased(extension);
    return std::find(kPresentationExtensions.begin(), kPresentationExtensions.end(), lower) !=
           kPresentationExtensions.end();
}

}  // namespace

std::string GenerateAddinRequestData::json() const {
    common::Json body = common::Json::object();
    body["homeDirectory"] = homeDirectory;
    body["codeIdentity"] = codeIdentity;
    return common::JSONWriter{}.write(body);
}

TavitGlobalApiClient::TavitGlobalApiClient(HttpHeaders httpHeaders, Session session, std::string baseUrl,
                                           platform::log::Logger log)
    : log_(std::move(log)),
      httpHeaders_(std::move(httpHeaders)),
      session_(std::move(session)),
      baseUrl_(std::move(baseUrl)) {}

Request TavitGlobalApiClient::request(std::string method, std::string_view path) const {
    Request request;
    request.method = std::move(method);
    request.url = baseUrl_;
    request.url.append(path);
    for (const auto& [name, value] : httpHeaders_)
        request.headers.set(name, value);
    return request;
}

GlobalApiError GlobalApiError::of(const HttpError& error) {
    GlobalApiError failure;
    failure.text = error.what();
    failure.code = error.code();
    // Other kinds of HttpError keep the default, transport, with status 0 and no answer.
    if (error.kind() == HttpError::Kind::unacceptable_status) {
        failure.kind = Kind::refused;
        failure.status = error.status();
        if (const platform::http::Response* response = error.response();
            response != nullptr && !response->body.empty()) {
            // A body stopped at its bound may end inside a character: it is cut back to one's start and
            // says it was cut ("…").
            failure.answer =
                response->body_truncated
                    ? platform::text::quote(response->body, platform::http::kLongestUnsuccessfulBody)
                    : response->body;
        }
    }
    return failure;
}

GlobalApiError GlobalApiError::of(const std::system_error& error) {
    GlobalApiError failure;
    failure.kind = Kind::file;
    failure.text = error.what();
    failure.fileError = error.code();
    return failure;
}

platform::async::Task<platform::Result<void, GlobalApiError>> TavitGlobalApiClient::generateAddin(
    std::string homeDirectory, std::string codeIdentity, fs::path destination) const {
    Request post = request("POST", kGeneratePath);
    post.body = GenerateAddinRequestData{std::move(homeDirectory), std::move(codeIdentity)}.json();
    post.headers.set("Content-Type", "application/json");
    post.max_body_size = kLongestGeneratedAddin;
    post.total_timeout = std::chrono::minutes(10);
    // Not a coroutine itself: the request is complete and the session copied before the task is
    // returned, so the task may outlive this client.
    return generate(session_, std::move(post), std::move(destination));
}

platform::async::Task<platform::Result<fs::path, GlobalApiError>> TavitGlobalApiClient::downloadPresentation(
    fs::path directory) const {
    Request get = request("GET", kPresentationPath);
    get.max_body_size = kLongestPresentation;
    get.total_timeout = std::chrono::minutes(30);
    return fetchPresentation(session_, std::move(get), std::move(directory));
}

std::string TavitGlobalApiClient::presentationFileName(std::optional<std::string_view> contentDisposition,
                                                       std::string_view url) {
    std::optional<std::string> suggested;
    if (contentDisposition)
        suggested = dispositionFileName(*contentDisposition);
    if (!suggested) {
        // Query and fragment go first, as they may contain slashes. Without a slash, find_last_of
        // gives npos, and npos + 1 wraps to 0, which keeps the whole path. Decoding comes before
        // the folder cut below, so "a%2Fb.pptx" ends as "b.pptx".
        std::string_view path = url.substr(0, url.find_first_of("?#"));
        suggested =
            platform::url::percent_decode(path.substr(path.find_last_of('/') + 1)).value_or(std::string());
    }
    std::string name = platform::text::utf8_lenient(*suggested);
    // Only the last component: a name never leads into another folder.
    name = name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    // Control characters and outer whitespace go before the leading dots, as either could hide a
    // dot from the last step. A name of dots alone gives npos there, which erases it all.
    std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    name = std::string(platform::text::trim_whitespace_and_newlines(name));
    name.erase(0, name.find_first_not_of('.'));

    fs::path file(name);
    // Only a known extension is split off, and its spelling is kept: "Deck.PPTX" stays as it is,
    // while "Deck.key" counts wholly as stem and becomes "Deck.key.pptx".
    std::string stem = file.has_extension() && isPresentationExtension(file.extension().string())
                           ? file.stem().string()
                           : name;
    std::string extension =
        stem == name ? std::string(kDefaultPresentationExtension) : file.extension().string();
    if (stem.size() > kMaximumStemBytes) {
        // `cut` is a valid index because the stem is longer. A two-byte character at bytes 119 and
        // 120 has its continuation byte at 120, so the cut moves to 119 and drops the character
        // whole.
        std::size_t cut = kMaximumStemBytes;
        // Never in the middle of a character.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    // Trimmed again, because the cut, the removed dots or the split-off extension may have left a
    // space at an end.
    stem = std::string(platform::text::trim_whitespace_and_newlines(stem));
    if (stem.empty())
        stem = kDefaultPresentationStem;
    return stem + extension;
}

}  // namespace tavit::app::services
