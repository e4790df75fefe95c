/*
 * Reads a user's details out of a JWT ID token. The token is split at its dots, the header and
 * body are decoded as JSON objects, and four string claims are taken from the body. A malformed
 * token is logged and thrown as JWTDecodeError, whereas a missing claim is only logged and left
 * empty, so callers must check each field.
 */
#include "tavit/addin/services/TavitUserDetails.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "tavit/base64/Base64.h"
#include "tavit/log/Logger.h"

namespace tavit::addin::services {

namespace {

// One base64url part of a JWT (padding optional) as a JSON object.
nlohmann::json decodePart(std::string_view part, const char* which) {
    const auto bytes = platform::base64::decode_url(part);
    if (!bytes) {
        throw JWTDecodeError(std::string("The JWT ") + which + " is not base64url-encoded");
    }
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object. The
    // check below therefore covers both syntax errors and other JSON types, and callers see only
    // JWTDecodeError.
    nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!json.is_object()) {
        throw JWTDecodeError(std::string("The JWT ") + which + " is not a JSON object");
    }
    return json;
}

// A claim of another type counts as absent: a numeric 42 gives nullopt, not "42".
std::optional<std::string> claim(const nlohmann::json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A cluster's name as the service gives it ("eu1", "us2"): lower-case letters, then digits. It becomes a
// segment of the API's address, so nothing else is taken.
bool isClusterName(const std::string& text) {
    // For "eu1", letters is 2 and only digits follow, so it passes. "eu" has no digit (npos),
    // "1eu" starts with one (0), and "eu1a" has a letter after the digits, so all three fail.
    const std::size_t letters = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
    return text.size() <= 16 && letters != std::string::npos && letters > 0 &&
           text.find_first_not_of("0123456789", letters) == std::string::npos;
}

}  // namespace

TavitUserDetails TavitUserDetails::fromIdToken(const std::string& idToken) {
    const platform::log::Logger log("TavitUserDetails");
    // The default argument is evaluated where site() is called, so each log line carries its own
    // source location.
    const auto site = [](std::source_location where = std::source_location::current()) {
        return platform::log::LogSite::named("init(fromIdToken:)", where);
    };
    // The token is a credential: the line says that it is read, never what it holds.
    log.debug("Reading user details from ID token", {}, site());
    nlohmann::json body;
    try {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t dot = idToken.find('.'); dot != std::string::npos; dot = idToken.find('.', start)) {
            parts.push_back(idToken.substr(start, dot - start));
            start = dot + 1;
        }
        // Adds what follows the last dot. "a.b.c" gives three parts, and an empty token gives one
        // empty part, which the count below rejects.
        parts.push_back(idToken.substr(start));
        if (parts.size() != 3) {
            throw JWTDecodeError("The JWT does not have three parts");
        }
        // Called only for its checks; the decoded header is discarded.
        decodePart(parts[0], "header");
        body = decodePart(parts[1], "body");
    } catch (const JWTDecodeError& error) {
        log.error([&] { return std::string("Unable to decode the JWT ID Token. ERROR=") + error.what(); },
                  {{"Error", std::string(error.what())}}, site());
        throw;
    }
    TavitUserDetails details;
    details.clusterId = claim(body, "cluster_id");
    // A malformed cluster name is treated like a missing one, so the other details are still
    // returned.
    if (details.clusterId && !isClusterName(*details.clusterId)) {
        details.clusterId.reset();
    }
    if (!details.clusterId) {
        log.error("Unable to read cluster_id claim from ID Token.", {}, site());
    }
    details.email = claim(body, "email");
    if (!details.email) {
        log.error("Unable to read email claim from ID Token.", {}, site());
    }
    details.name = claim(body, "name");
    if (!details.name) {
        log.error("Unable to read name claim from ID Token.", {}, site());
    }
    details.userId = claim(body, "sub");
    if (!details.userId) {
        log.error("Unable to read sub claim (user ID) from ID Token.", {}, site());
    }
    return details;
}

}  // namespace tavit::addin::services
