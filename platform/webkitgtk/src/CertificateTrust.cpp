// Certificates the web views of this process trust beyond the system's: one allowed for a host, or the
// test authority of a server outside production.
#include <webkit/webkit.h>

#include <string>

#include "WebKitGtkInternal.h"
#include "tavit/gtk/GObjectOwners.h"
#include "tavit/webkitgtk/WebKitGtkWebView.h"

namespace tavit::platform::webkitgtk {

namespace {

// The authority that trust_certificate_authority() named; held until forget_certificate_authority().
gtk::GObjectRef<GTlsCertificate>& authority_held() {
    static gtk::GObjectRef<GTlsCertificate> authority;
    return authority;
}

// A certificate from its PEM text; empty when the text is none.
gtk::GObjectRef<GTlsCertificate> certificate_from_pem(const std::string& pem) {
    GError* error = nullptr;
    auto certificate =
        gtk::GObjectRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, &error));
    const gtk::ErrorPtr failure(error);
    return certificate;
}

}  // namespace

GTlsCertificate* internal::trusted_authority() {
    return authority_held().get();
}

bool allow_tls_certificate_for_host(const std::string& certificate_pem, const std::string& host) {
    const auto certificate = certificate_from_pem(certificate_pem);
    if (!certificate) {
        return false;
    }
    webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(),
                                                          certificate.get(), host.c_str());
    return true;
}

bool trust_certificate_authority(const std::string& authority_pem) {
    auto authority = certificate_from_pem(authority_pem);
    if (!authority) {
        return false;
    }
    authority_held() = std::move(authority);
    return true;
}

void forget_certificate_authority() {
    authority_held().reset();
}

}  // namespace tavit::platform::webkitgtk
