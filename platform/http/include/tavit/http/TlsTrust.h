// Which certificate authorities a session trusts for HTTPS: the system's, and optionally more (the test
// authority of the service stand-in, which only a non-production environment hands over). Host names
// are always checked against the certificate.
#pragma once

#include <string>

namespace tavit::platform::http {

struct TlsTrust {
    // The anchors of the operating system.
    bool system_anchors = true;
    // More anchors: PEM certificates, one after another.
    std::string extra_anchors_pem;

    static TlsTrust system() { return {}; }
    // Exactly these anchors, without the system's.
    static TlsTrust only(std::string pem) { return {false, std::move(pem)}; }

    friend bool operator==(const TlsTrust&, const TlsTrust&) = default;
};

}  // namespace tavit::platform::http
