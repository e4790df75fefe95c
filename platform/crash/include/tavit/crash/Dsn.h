// The client key of a project: "https://<public key>@<host>[:port][/<prefix>]/<project id>". From it
// come the project's store and envelope endpoints and the authentication header of each request.
// The public key travels only in that header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavit::platform::crash {

class Dsn {
  public:
    // Nullopt unless the text is an http(s) URL with a public key, a host and a project id.
    static std::optional<Dsn> parse(std::string_view text);

    const std::string& public_key() const { return public_key_; }
    const std::string& project_id() const { return project_id_; }
    // "<scheme>://<host>[:port][/<prefix>]/api/<project id>/store/"
    std::string store_url() const;
    // "<scheme>://<host>[:port][/<prefix>]/api/<project id>/envelope/"
    std::string envelope_url() const;
    // The value of the "X-Sentry-Auth" header.
    std::string auth_header() const;

  private:
    std::string origin_;  // scheme://host[:port]
    std::string prefix_;  // "" or "/path" without the project id
    std::string public_key_;
    std::string project_id_;
};

inline constexpr std::string_view kClientName = "tavit.crash";
inline constexpr std::string_view kClientVersion = "1.0.0";

}  // namespace tavit::platform::crash
