// A route for ingest endpoints that take envelopes: a header line (a JSON object), then items, each an
// item-header line (a JSON object with a "type" text and an optional "length" in bytes) followed by its
// payload (exactly "length" bytes, or up to the next newline without one) and a newline that may be
// missing at the very end. The route checks each request's form and keeps what it could read; a
// malformed envelope is answered 400 with the reason, a request without the expected key 401.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tavit/standins/service/ServiceStandIn.h"

namespace tavit::standins::service {

struct EnvelopeItem {
    nlohmann::json header;
    std::string payload;

    std::string type() const { return header.value("type", std::string()); }
    // The payload as JSON; throws when it is not.
    nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

struct Envelope {
    nlohmann::json header;
    std::vector<EnvelopeItem> items;
};

// Throws std::invalid_argument naming what is wrong.
Envelope parseEnvelope(std::string_view body);

class EnvelopeRoute {
  public:
    // `requiredKey`: when not empty, the "X-Sentry-Auth" header must carry "sentry_key=<key>".
    explicit EnvelopeRoute(std::string requiredKey = {});

    // For ServiceStandIn::on; shares this object's record.
    Route route() const;

    std::vector<Envelope> envelopes() const;
    // Requests refused, with the reason of each.
    std::vector<std::string> refusals() const;

    struct Record;

  private:
    std::shared_ptr<Record> record_;
};

}  // namespace tavit::standins::service
