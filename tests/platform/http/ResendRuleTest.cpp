/*
 * Feeds fixed combinations of method, libcurl result, connection reuse and answer progress to
 * may_resend_on_new_connection and compares each verdict with the expected one.
 */
#include <gtest/gtest.h>

#include "Network.h"

namespace tavit::platform::http::detail {
namespace {

TEST(ResendRuleTest, OnlyAnIdempotentRequestLostUnansweredOnAReusedConnectionGoesOutAgain) {
    struct Case {
        const char* method;
        CURLcode code;
        bool reused;
        bool answer_begun;
        bool resend;
    };
    // The first three rows are the ones allowed to go out again. PUT and DELETE are refused
    // although HTTP counts them as idempotent, so the rule is narrower than the word in the test's
    // name: here GET and HEAD alone pass.
    const Case cases[] = {
        {"GET", CURLE_SEND_ERROR, true, false, true},
        {"HEAD", CURLE_RECV_ERROR, true, false, true},
        {"GET", CURLE_GOT_NOTHING, true, false, true},
        {"POST", CURLE_SEND_ERROR, true, false, false},
        {"PUT", CURLE_SEND_ERROR, true, false, false},
        {"DELETE", CURLE_SEND_ERROR, true, false, false},
        {"GET", CURLE_SEND_ERROR, false, false, false},  // a new connection that fails is no stale one
        {"GET", CURLE_RECV_ERROR, true, true, false},    // part of the answer came
        {"GET", CURLE_OPERATION_TIMEDOUT, true, false, false},
        {"GET", CURLE_COULDNT_CONNECT, true, false, false},
        {"GET", CURLE_PEER_FAILED_VERIFICATION, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(may_resend_on_new_connection(c.method, c.code, c.reused, c.answer_begun), c.resend)
            << c.method << " " << curl_easy_strerror(c.code) << " reused=" << c.reused;
    }
}

}  // namespace
}  // namespace tavit::platform::http::detail
