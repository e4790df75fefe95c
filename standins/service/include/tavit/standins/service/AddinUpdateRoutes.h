// The add-in's update service on the stand-in: the appcast feed, update packages, and the package
// generator that makes a per-user add-in package (.ppam) carrying the code identity it is asked for.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::standins::service {

inline constexpr const char* kPackageGeneratorPath = "/global/api/powerpoint-addin/v3/generate";
inline constexpr const char* kOnboardingPresentationPath = "/global/api/powerpoint-addin/presentation";

// An add-in package whose "docProps/app.xml" carries `codeIdentity` as its code identity property.
std::string addinPackageWithCodeIdentity(const std::string& codeIdentity);

class AddinUpdateRoutes {
  public:
    explicit AddinUpdateRoutes(ServiceStandIn& standIn) : standIn_(standIn) {}

    // The feed text at `path` (application/xml); returns its URL.
    std::string serveFeed(const std::string& path, std::string feed);
    // The bytes at `path` (application/zip) with `status`; returns the URL.
    std::string servePackage(const std::string& path, std::string bytes, int status = 200);

    // The generator answers a POST of {"homeDirectory": text, "codeIdentity": text} with a package that
    // carries the requested identity, or `carriedIdentity` when one is set (a generator that gets it
    // wrong); a body of another form gets 400. Set `reply` to answer with it instead.
    void serveGenerator(std::optional<std::string> carriedIdentity = std::nullopt,
                        std::optional<Reply> reply = std::nullopt);

    // The onboarding presentation: a GET answered with `bytes` and, when `contentDisposition` is set, that
    // Content-Disposition field (the name the service suggests).
    void servePresentation(std::string bytes, std::optional<std::string> contentDisposition = std::string(
                                                  "attachment; filename=\"Tavit Onboarding.pptx\""));

  private:
    ServiceStandIn& standIn_;
};

}  // namespace tavit::standins::service
