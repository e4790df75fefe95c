/*
 * Checks how an ID token's claims become user details, and how the sign-in library's log lines are
 * passed to the program's log. The token tests build unsigned JWTs from JSON text, hand them to
 * fromIdToken and compare both the details and the error lines recorded on the way. A missing or
 * unusable claim costs a log line and leaves the field empty, while a token that cannot be decoded
 * throws. The relay test feeds in messages through counting callbacks, to show that a message
 * below the level is never even built.
 */
#include "tavit/addin/services/TavitUserDetails.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RecordedLog.h"
#include "tavit/addin/services/OAuth2LogRelay.h"
#include "tavit/base64/Base64.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/log/ScopedLogCapture.h"

namespace tavit::addin::services {
namespace {

using platform::log::CaptureLogHandler;
using platform::log::Level;

// Turns standard Base64 into the URL alphabet that JWTs use and drops the padding. Padding stands
// only at the end, so cutting at the first '=' is enough: "a" encodes to "YQ==" and comes out as
// "YQ".
std::string encodeBase64Url(const std::string& text) {
    std::string encoded = platform::base64::encode(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::find(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// Joins header, body and signature with dots. The signature is a fixed filler unrelated to the
// body, so the tokens are good only for tests of reading claims.
std::string jwt(const std::string& body, const std::string& signature = "c2ln") {
    return encodeBase64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + encodeBase64Url(body) + "." + signature;
}

// The records of the test's own run, through the program's one forwarding factory (RecordedLog.h).
class ServicesLogTest : public ::testing::Test {
  protected:
    const std::shared_ptr<CaptureLogHandler>& capture() const { return capture_; }
    // Matches the level exactly, not "at least", and keeps the order in which the records came.
    std::vector<std::string> lines(Level level) const {
        std::vector<std::string> found;
        for (const auto& record : capture()->records()) {
            if (record.level == level) {
                found.push_back(record.message);
            }
        }
        return found;
    }

    // Has to be declared before scoped_, which is initialised from it.
    std::shared_ptr<CaptureLogHandler> capture_ = std::make_shared<CaptureLogHandler>(Level::trace);
    platform::log::ScopedLogCapture scoped_{capture_};
};

TEST_F(ServicesLogTest, UserDetailsAreTheIdTokensClaimsWithoutTheTokenInTheLog) {
    const std::string full =
        jwt(R"({"sub":"u1","cluster_id":"eu1","email":"a@example.com","name":"Ann","exp":1})", "");
    const TavitUserDetails details = TavitUserDetails::fromIdToken(full);
    EXPECT_EQ(details.userId, "u1");
    EXPECT_EQ(details.clusterId, "eu1");
    EXPECT_EQ(details.email, "a@example.com");
    EXPECT_EQ(details.name, "Ann");
    EXPECT_TRUE(lines(Level::error).empty());

    // One token with three faults: no cluster_id, a number as email and an object as name. The
    // user id must still be read.
    const std::string onlySub = jwt(R"({"sub":"u2","email":7,"name":{"first":"B"}})");
    EXPECT_EQ(TavitUserDetails::fromIdToken(onlySub).userId, "u2");
    // The exact list also shows that the complete first token logged no error and that each fault
    // is reported once, in this order.
    EXPECT_EQ(lines(Level::error), (std::vector<std::string>{"Unable to read cluster_id claim from ID Token.",
                                                             "Unable to read email claim from ID Token.",
                                                             "Unable to read name claim from ID Token."}));
    // Looks through all levels down to trace, for the encoded body of the second token and the
    // whole of the first.
    for (const auto& record : capture()->records()) {
        EXPECT_EQ(record.message.find(encodeBase64Url(R"({"sub":"u2","email":7,"name":{"first":"B"}})")),
                  std::string::npos);
        EXPECT_EQ(record.message.find(full), std::string::npos);
    }
}

TEST_F(ServicesLogTest, OnlyAClusterNameBecomesTheCluster) {
    for (const char* cluster : {"us2", "eu12", "apac1"})
        EXPECT_EQ(
            TavitUserDetails::fromIdToken(jwt(std::string(R"({"sub":"u","cluster_id":")") + cluster + "\"}"))
                .clusterId,
            cluster);
    // Each would leave its path segment of the API's address, or is no cluster's name.
    for (const char* cluster : {"../../evil?x=", "eu1/..", "eu1?x=1", "eu1#", "EU1", "eu", "1", "", "e u1",
                                "eu1%2F", "aaaaaaaaaaaaaaaaaaaa1"}) {
        SCOPED_TRACE(cluster);
        EXPECT_EQ(
            TavitUserDetails::fromIdToken(jwt(std::string(R"({"sub":"u","cluster_id":")") + cluster + "\"}"))
                .clusterId,
            std::nullopt);
    }
    // Eleven names are refused above and the three good ones log nothing. Counting this one
    // message keeps errors about other claims out of the sum.
    const auto errors = lines(Level::error);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Unable to read cluster_id claim from ID Token."), 11);
}

TEST_F(ServicesLogTest, UndecodableIdTokensThrow) {
    const std::string body = encodeBase64Url(R"({"sub":"u1"})");
    // In order: an empty token, two parts, one part, four parts, a body that is not Base64, a body
    // that is a JSON array, and a body that is not JSON.
    for (const std::string& token :
         {std::string(), "a." + body, body, "e30." + body + ".s.x", std::string("e30.!!!.s"),
          "e30." + encodeBase64Url("[1]") + ".s", "e30." + encodeBase64Url("no json") + ".s"}) {
        SCOPED_TRACE(token);
        EXPECT_THROW(TavitUserDetails::fromIdToken(token), JWTDecodeError);
    }
    const auto errors = lines(Level::error);
    // One error for each of the seven tokens, so the failure is logged as well as thrown.
    ASSERT_EQ(errors.size(), 7U);
    EXPECT_EQ(errors.front().rfind("Unable to decode the JWT ID Token. ERROR=", 0), 0U);
}

TEST_F(ServicesLogTest, TheRelayMapsLibraryLevelsAndBuildsOnlyWhatPasses) {
    using oauth2::OAuth2LogLevel;
    const platform::log::Logger front("OAuth2LogRelay");
    OAuth2LogRelay relay(front, OAuth2LogLevel::debug);
    int built = 0;
    // Wraps a text in a callback that counts its calls. The counter is captured by reference, the
    // text by copy, so the callback outlives this function's argument.
    const auto message = [&built](std::string text) {
        return [&built, text] {
            ++built;
            return text;
        };
    };
    relay.log(OAuth2LogLevel::trace, "OAuth2", "f", 1, "fn", message("dropped"));
    relay.log(OAuth2LogLevel::debug, "OAuth2", "f", 1, "fn", message("debugged"));
    relay.log(OAuth2LogLevel::warn, std::nullopt, "f", 1, "fn", message("warned"));
    // Three messages went in and two were built: the trace message was dropped before its callback
    // ran.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(lines(Level::debug), std::vector<std::string>{"OAuth2: debugged"});
    // Without a module name the prefix is empty, but its colon stays.
    EXPECT_EQ(lines(Level::warning), std::vector<std::string>{": warned"});
    // The record names the relay's own function, not the "fn" passed in.
    EXPECT_EQ(capture()->records().back().function, "log(_:module:filename:line:function:msg:)");

    // The level can be changed on a living relay and applies from the next message on, warnings
    // included.
    relay.setLevel(OAuth2LogLevel::off);
    relay.log(OAuth2LogLevel::warn, "OAuth2", "f", 1, "fn", message("off"));
    EXPECT_EQ(built, 2);
    EXPECT_EQ(lines(Level::warning).size(), 1U);
}

}  // namespace
}  // namespace tavit::addin::services
