/*
 * Checks the parsing of envelopes, a JSON header line followed by items that each have a header
 * line and a payload, and the answers of a route that receives them. parseEnvelope is called
 * directly, while EnvelopeRoute is driven through the handler from route() and then asked what it
 * kept.
 */
#include "tavit/standins/service/EnvelopeRoute.h"

#include <gtest/gtest.h>

namespace tavit::standins::service {
namespace {

TEST(EnvelopeRouteTest, ReadsItemsWithAndWithoutLength) {
    const std::string payload = "{\"a\":\"line\\nbreak\"}";
    // The first payload is cut by its length; the second item states none and takes the rest.
    const auto envelope = parseEnvelope(
        "{\"event_id\":\"e1\"}\n{\"type\":\"event\",\"length\":" + std::to_string(payload.size()) + "}\n" +
        payload + "\n{\"type\":\"attachment\"}\nraw bytes");
    EXPECT_EQ(envelope.header.at("event_id"), "e1");
    ASSERT_EQ(envelope.items.size(), 2U);
    EXPECT_EQ(envelope.items[0].type(), "event");
    EXPECT_EQ(envelope.items[0].json().at("a"), "line\nbreak");
    EXPECT_EQ(envelope.items[1].type(), "attachment");
    EXPECT_EQ(envelope.items[1].payload, "raw bytes");
}

TEST(EnvelopeRouteTest, RefusesMalformedEnvelopes) {
    // In order: nothing, no JSON, an item header that is no object, no type, no payload, a length
    // past the end, and a length that stops inside the payload.
    for (const char* body :
         {"", "not json\n", "{}\n[1]\n{}", "{}\n{\"length\":2}\n{}\n", "{}\n{\"type\":\"event\"}",
          "{}\n{\"type\":\"event\",\"length\":10}\n{}\n", "{}\n{\"type\":\"event\",\"length\":1}\n{}\n"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(parseEnvelope(body), std::invalid_argument);
    }
}

TEST(EnvelopeRouteTest, AnswersEachRequestByItsFormAndKey) {
    EnvelopeRoute envelopes("k123");
    const Route route = envelopes.route();
    RecordedRequest request;
    request.headers.emplace("X-Sentry-Auth", "Sentry sentry_version=7, sentry_key=k123");
    request.body = "{\"event_id\":\"e2\"}\n{\"type\":\"event\",\"length\":2}\n{}\n";
    EXPECT_EQ(route(request).status, 200);
    // Five bytes are announced but only three follow.
    request.body = "{\"event_id\":\"e3\"}\n{\"type\":\"event\",\"length\":5}\n{}\n";
    EXPECT_EQ(route(request).status, 400);
    // The right key is a mere prefix of this one, so keys must match whole. The body is still the
    // malformed one, yet the answer is 401: the key is judged first.
    request.headers = HeaderMap{{"X-Sentry-Auth", "Sentry sentry_key=k1234"}};
    EXPECT_EQ(route(request).status, 401);
    ASSERT_EQ(envelopes.envelopes().size(), 1U);
    EXPECT_EQ(envelopes.envelopes()[0].header.at("event_id"), "e2");
    EXPECT_EQ(envelopes.refusals().size(), 2U);
}

}  // namespace
}  // namespace tavit::standins::service
