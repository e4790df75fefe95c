/*
 * Records the envelopes sent to a route and answers each request according to whether its envelope
 * could be read. A request passes the key check, then parseEnvelope splits its body into a header
 * and items, and the outcome is kept as an envelope or as a refusal text. The route and the object
 * that made it share one record under a mutex, so results can be read while requests arrive.
 */
#include "tavit/standins/service/EnvelopeRoute.h"

#include <stdexcept>

namespace tavit::standins::service {

struct EnvelopeRoute::Record {
    std::string requiredKey;
    mutable std::mutex mutex;
    std::vector<Envelope> envelopes;
    std::vector<std::string> refusals;
};

namespace {

nlohmann::json objectLine(std::string_view line, const char* what) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object, so
    // bad JSON and a JSON array end in the same error.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) {
        throw std::invalid_argument(std::string(what) + " is not a JSON object");
    }
    return value;
}

bool carriesKey(const std::string& auth, const std::string& key) {
    const std::string wanted = "sentry_key=" + key;
    // Searches on after a hit that is not a whole field: for the key abc, "sentry_key=abcd" is
    // passed over, while "sentry_version=7, sentry_key=abc" matches.
    for (std::size_t at = auth.find(wanted); at != std::string::npos; at = auth.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        const bool startsField = at == 0 || auth[at - 1] == ' ' || auth[at - 1] == ',';
        if (startsField && (end == auth.size() || auth[end] == ',' || auth[end] == ' ')) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Walks the body with at on the next unread byte. For the lines {}, {"type":"event","length":2}
// and {}, each ended by a newline, the item header starts at 3, its payload at 31, and at finishes
// on 34, the size of the body.
Envelope parseEnvelope(std::string_view body) {
    Envelope envelope;
    std::size_t newline = body.find('\n');
    envelope.header = objectLine(body.substr(0, newline), "the envelope header");
    std::size_t at = newline == std::string_view::npos ? body.size() : newline + 1;
    while (at < body.size()) {
        newline = body.find('\n', at);
        EnvelopeItem item;
        item.header = objectLine(
            body.substr(at, newline == std::string_view::npos ? body.npos : newline - at), "an item header");
        if (!item.header.contains("type") || !item.header["type"].is_string()) {
            throw std::invalid_argument("an item header has no type");
        }
        if (newline == std::string_view::npos) {
            throw std::invalid_argument("an item has no payload");
        }
        at = newline + 1;
        if (item.header.contains("length")) {
            const auto& length = item.header["length"];
            // Compares with the bytes left, since adding a huge length to at could wrap around. A
            // negative or fractional length is refused too.
            if (!length.is_number_unsigned() || length.get<std::size_t>() > body.size() - at) {
                throw std::invalid_argument("an item's length does not fit the envelope");
            }
            item.payload = std::string(body.substr(at, length.get<std::size_t>()));
            at += item.payload.size();
            if (at < body.size()) {
                // A counted payload may hold newlines itself; what follows it must be a newline or
                // the end of the body.
                if (body[at] != '\n') {
                    throw std::invalid_argument("an item's payload is longer than its length");
                }
                ++at;
            }
        } else {
            newline = body.find('\n', at);
            item.payload =
                std::string(body.substr(at, newline == std::string_view::npos ? body.npos : newline - at));
            at = newline == std::string_view::npos ? body.size() : newline + 1;
        }
        envelope.items.push_back(std::move(item));
    }
    return envelope;
}

EnvelopeRoute::EnvelopeRoute(std::string requiredKey) : record_(std::make_shared<Record>()) {
    record_->requiredKey = std::move(requiredKey);
}

Route EnvelopeRoute::route() const {
    return [record = record_](const RecordedRequest& request) {
        std::lock_guard lock(record->mutex);
        if (!record->requiredKey.empty() &&
            !carriesKey(request.header("X-Sentry-Auth"), record->requiredKey)) {
            record->refusals.push_back("no key");
            return Reply::withStatus(401, R"({"detail":"missing authorization"})");
        }
        try {
            Envelope envelope = parseEnvelope(request.body);
            // Read before the envelope is stored: an event_id that is not a string throws, and the
            // request then counts as a refusal alone.
            const std::string id = envelope.header.value("event_id", std::string());
            record->envelopes.push_back(std::move(envelope));
            return Reply::json(nlohmann::json{{"id", id}}.dump());
        } catch (const std::exception& error) {
            record->refusals.push_back(error.what());
            return Reply::withStatus(400, nlohmann::json{{"detail", error.what()}}.dump());
        }
    };
}

std::vector<Envelope> EnvelopeRoute::envelopes() const {
    std::lock_guard lock(record_->mutex);
    return record_->envelopes;
}

std::vector<std::string> EnvelopeRoute::refusals() const {
    std::lock_guard lock(record_->mutex);
    return record_->refusals;
}

}  // namespace tavit::standins::service
