#include "tavit/standins/service/AddinUpdateRoutes.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tavit/zip/ZipArchive.h"

namespace tavit::standins::service {

namespace {

// Escapes text for element content only: quotes pass through, so the result does not fit inside an
// attribute. Going character by character keeps the added ampersands from being escaped again:
// "a&b<c" becomes "a&amp;b&lt;c".
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string addinPackageWithCodeIdentity(const std::string& codeIdentity) {
    const std::string appXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"codeIdentity\">"
        "<vt:lpwstr>" +
        xmlEscaped(codeIdentity) + "</vt:lpwstr></property></Properties>";
    // mkstemp creates the file and writes the unique name over the X's in place, so the string
    // must be mutable and the path is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavit-ppam-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary package");
    ::close(fd);
    const std::filesystem::path path = pattern;
    platform::zip::write_archive(path, {{"[Content_Types].xml", "<Types/>"}, {"docProps/app.xml", appXml}})
        .value();
    // The archive is written to disk, so its bytes are read back into memory before the file is
    // removed.
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

std::string AddinUpdateRoutes::serveFeed(const std::string& path, std::string feed) {
    Reply reply = Reply::withStatus(200, std::move(feed));
    reply.contentType = "application/xml";
    standIn_.on("GET", path, std::move(reply));
    return standIn_.url(path);
}

std::string AddinUpdateRoutes::servePackage(const std::string& path, std::string bytes, int status) {
    Reply reply = Reply::withStatus(status, std::move(bytes));
    reply.contentType = "application/zip";
    standIn_.on("GET", path, std::move(reply));
    return standIn_.url(path);
}

// A given `reply` answers every request unchecked; otherwise `carriedIdentity`, when set, replaces
// the identity the request asks for, which yields a package that doesn't match its request.
void AddinUpdateRoutes::serveGenerator(std::optional<std::string> carriedIdentity,
                                       std::optional<Reply> reply) {
    standIn_.on("POST", kPackageGeneratorPath, [carriedIdentity, reply](const RecordedRequest& request) {
        if (reply)
            return *reply;
        // Parsing without exceptions turns malformed JSON into a discarded value, which is no
        // object and so gets the 400 below.
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        // homeDirectory must be a string but does not affect the package.
        if (!body.is_object() || !body.contains("homeDirectory") || !body["homeDirectory"].is_string() ||
            !body.contains("codeIdentity") || !body["codeIdentity"].is_string())
            return Reply::json(R"({"error":"homeDirectory and codeIdentity are required"})", 400);
        Reply package = Reply::withStatus(
            200,
            addinPackageWithCodeIdentity(carriedIdentity.value_or(body["codeIdentity"].get<std::string>())));
        package.contentType = "application/octet-stream";
        return package;
    });
}

void AddinUpdateRoutes::servePresentation(std::string bytes, std::optional<std::string> contentDisposition) {
    Reply reply = Reply::withStatus(200, std::move(bytes));
    reply.contentType = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    // Without a given value the answer carries no Content-Disposition header from here.
    if (contentDisposition)
        reply.headers.emplace_back("Content-Disposition", *contentDisposition);
    standIn_.on("GET", kOnboardingPresentationPath, std::move(reply));
}

}  // namespace tavit::standins::service
