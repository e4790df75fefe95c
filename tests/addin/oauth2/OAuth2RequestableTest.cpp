#include "tavit/addin/oauth2/OAuth2Requestable.h"

#include <gtest/gtest.h>

#include "OAuth2TestSupport.h"
#include "tavit/addin/oauth2/OAuth2AuthRequest.h"
#include "tavit/addin/oauth2/OAuth2Error.h"
#include "tavit/addin/oauth2/OAuth2Redaction.h"
#include "tavit/common/records/JsonText.h"
#include "tavit/http/HttpError.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/standins/service/TestCertificateAuthority.h"

namespace tavit::addin::oauth2 {
namespace {

using platform::http::HttpError;
using platform::http::UrlErrorCode;
using standins::service::Reply;

// Answers every request as scripted and keeps the requests.
class ScriptedPerformer : public OAuth2RequestPerformer {
  public:
    std::function<OAuth2PerformerAnswer(const platform::http::Request&)> answer;
    std::vector<platform::http::Request> requests;

    platform::async::Task<OAuth2PerformerAnswer> perform(platform::http::Request request) override {
        requests.push_back(request);
        co_return answer(request);
    }
};

platform::http::Response httpResponse(int status) {
    platform::http::Response response;
    response.status = status;
    return response;
}

template <typename T>
OAuth2Error oauth2ErrorOf(const OAuth2Result<T>& result) {
    if (result) {
        ADD_FAILURE() << "no OAuth2Error";
        return OAuth2Error::generic("none");
    }
    return result.error();
}

class OAuth2RequestableTest : public testing::OAuth2Test {
  protected:
    OAuth2RequestableTest() {
        client_.setLogger(logger_);
        performer_ = std::make_shared<ScriptedPerformer>();
        client_.setRequestPerformer(performer_);
    }

    OAuth2Response perform(platform::http::Request request) {
        auto outcome = await(client_.perform(std::move(request)));
        EXPECT_FALSE(outcome.error) << "perform threw";
        return std::move(*outcome.value);
    }

    OAuth2Requestable client_{actor_};
    std::shared_ptr<ScriptedPerformer> performer_;
};

TEST_F(OAuth2RequestableTest, PerformNeverThrowsAndMarksARequestWithoutAnswerWith499) {
    const auto request = platform::http::Request::post("https://auth.example.com/token", "grant_type=x");

    performer_->answer = [](const platform::http::Request& r) -> OAuth2PerformerAnswer {
        throw HttpError::transport(UrlErrorCode::not_connected_to_internet, r.url);
    };
    const OAuth2Response offline = perform(request);
    EXPECT_EQ(offline.response.status, 499);
    EXPECT_EQ(offline.response.url, request.url);
    EXPECT_FALSE(offline.data);
    // The transport's error, kept whole inside the library's.
    const OAuth2Error unreachable = oauth2ErrorOf(offline.responseData());
    EXPECT_EQ(unreachable.kind(), OAuth2Error::Case::nsError);
    EXPECT_THROW(std::rethrow_exception(unreachable.underlying()), HttpError);
    EXPECT_EQ(logger_->linesContaining("RESPONSE\nno response\n\nno data\n---").size(), 1U);

    performer_->answer = [](const platform::http::Request& r) -> OAuth2PerformerAnswer {
        throw HttpError::transport(UrlErrorCode::cancelled, r.url);
    };
    EXPECT_EQ(oauth2ErrorOf(perform(request).responseData()),
              OAuth2Error::of(OAuth2Error::Case::requestCancelled));

    performer_->answer = [](const platform::http::Request&) {
        return OAuth2PerformerAnswer{"file", OAuth2URLResponse{"file:///tmp/answer", "text/plain"}};
    };
    const OAuth2Response notHttp = perform(request);
    EXPECT_EQ(notHttp.response.status, 499);
    try {
        std::rethrow_exception(notHttp.error);
    } catch (const CommonError& error) {
        EXPECT_STREQ(
            error.what(),
            "Could not cast <URLResponse url: file:///tmp/answer MIME type: text/plain> to HTTPURLResponse");
    }
}

TEST_F(OAuth2RequestableTest, AClientGivenNoSessionSendsThroughADefaultSessionOfItsOwn) {
    // The default session trusts the system's authorities only: the stand-in's test authority is not one
    // of them, so the request reaches the server's handshake and fails there, not for want of a session.
    const standins::service::TestCertificateAuthority authority;
    standins::service::ServiceStandIn server(standins::service::ServiceStandIn::Options{&authority});
    server.on("POST", "/token", [](const standins::service::RecordedRequest&) {
        return Reply::json(R"({"access_token":"x"})");
    });
    OAuth2Requestable unconfigured(actor_, logger_);
    ASSERT_TRUE(unconfigured.session());
    auto outcome = await(unconfigured.perform(platform::http::Request::post(server.url("/token"), "a=1")));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->response.status, 499);
    try {
        std::rethrow_exception(outcome.value->error);
    } catch (const HttpError& error) {
        EXPECT_EQ(error.code(), UrlErrorCode::server_certificate_untrusted) << error.what();
    } catch (...) {
        ADD_FAILURE() << "not a transport error";
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(OAuth2RequestableTest, ResponseDataMapsTheStatusBeforeLookingAtTheBody) {
    struct Row {
        int status;
        std::optional<std::string> body;
        std::optional<OAuth2Error> error;
    };
    const Row rows[] = {
        {200, "{}", std::nullopt},
        {200, "", OAuth2Error::of(OAuth2Error::Case::noDataInResponse)},
        {200, std::nullopt, OAuth2Error::of(OAuth2Error::Case::noDataInResponse)},
        {500, "oops", std::nullopt},
        {400, R"({"error":"invalid_grant"})", std::nullopt},
        {401, R"({"error":"invalid_grant"})", OAuth2Error::unauthorizedClient()},
        {403, "{}", OAuth2Error::of(OAuth2Error::Case::forbidden)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const OAuth2Response response(row.body, {}, httpResponse(row.status), nullptr);
        if (row.error) {
            EXPECT_EQ(oauth2ErrorOf(response.responseData()), *row.error);
        } else {
            EXPECT_EQ(response.responseData().value(), row.body);
        }
    }
    const OAuth2Response array(std::string("[1]"), {}, httpResponse(200), nullptr);
    EXPECT_EQ(oauth2ErrorOf(array.responseJSON()), OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    const OAuth2Response corrupt(std::string("{"), {}, httpResponse(200), nullptr);
    const OAuth2Error unparsed = oauth2ErrorOf(corrupt.responseJSON());
    EXPECT_EQ(unparsed.kind(), OAuth2Error::Case::nsError);
    EXPECT_THROW(std::rethrow_exception(unparsed.underlying()), common::DecodingError);
    const OAuth2Response object(std::string(R"({"a":1})"), {}, httpResponse(200), nullptr);
    EXPECT_EQ(object.responseJSON().value().at("a"), common::JSONValue::integer(1));
}

TEST_F(OAuth2RequestableTest, ParsesQueriesAndJsonObjectsOnly) {
    EXPECT_EQ(OAuth2Requestable::params("a=1&b=2&a=3&&c&d=&e=f=g&h==i&j=x+y%20z&k=%zz+1"),
              (std::map<std::string, std::string>{
                  {"a", "1\n3"}, {"b", "2"}, {"h", "i"}, {"j", "x y z"}, {"k", "%zz 1"}}));

    EXPECT_EQ(client_.parseJSON(R"({"token_type":"bearer"})").value().at("token_type"),
              common::JSONValue::string("bearer"));
    secrets_ = {"tok-123"};
    EXPECT_EQ(oauth2ErrorOf(client_.parseJSON(R"([{"access_token":"tok-123"}])")),
              OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    EXPECT_EQ(logger_->linesContaining("JSON did not resolve to a dictionary, was: ").size(), 1U);
    EXPECT_EQ(oauth2ErrorOf(client_.parseJSON(R"({"access_token":"tok-123")")),
              OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    EXPECT_EQ(logger_->linesContaining("Unparsable JSON was: ").size(), 1U);
    EXPECT_EQ(oauth2ErrorOf(client_.parseJSON(R"(upstream said: {"refresh_token": "tok-123"} and more)")),
              OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    EXPECT_EQ(logger_->linesContaining(R"(upstream said: {"refresh_token": "<redacted>"} and more)").size(),
              1U);

    // A sign-in answer is read by the bounded reader, whose bounds are the values of a text, not an object's
    // members: an object of 120,000 members (which once took an unbounded reader half a minute) is read
    // whole, one past the values a text may hold is refused while it is read.
    const auto objectOf = [](std::size_t members) {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) {
            text += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":0";
        }
        return text += "}";
    };
    EXPECT_EQ(client_.parseJSON(objectOf(120'000)).value().size(), 120'000u);
    EXPECT_EQ(oauth2ErrorOf(client_.parseJSON(objectOf(common::kJsonMaximumValues))),
              OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    // The warnings quote such answers cut to a few hundred bytes: a token answer nested 200,000 deep was
    // written whole, a warning of 400 KB.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_EQ(oauth2ErrorOf(client_.parseJSON(deep)), OAuth2Error::of(OAuth2Error::Case::jsonParserError));
    const std::vector<std::string> warnings = logger_->linesContaining("Unparsable JSON was: ");
    ASSERT_EQ(warnings.size(), 4U);
    for (const std::string& warning : warnings) {
        EXPECT_LE(warning.size(), 400U);
    }
}

TEST_F(OAuth2RequestableTest, VerboseInstallsAndRemovesADebugLogger) {
    OAuth2Requestable quiet(actor_);
    EXPECT_FALSE(quiet.logger());
    ::testing::internal::CaptureStdout();
    OAuth2Requestable verbose(actor_, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Debug] OAuth2: Initialization finished\n");
    ASSERT_TRUE(verbose.logger());
    EXPECT_EQ(verbose.logger()->level(), OAuth2LogLevel::debug);
    verbose.setLogger(logger_);
    verbose.setVerbose(false);
    EXPECT_FALSE(verbose.logger());

    bool aborted = false;
    EXPECT_FALSE(client_.abortTask());
    client_.abortableTask = [&aborted] { aborted = true; };
    EXPECT_TRUE(client_.abortTask());
    EXPECT_TRUE(aborted);
}

TEST(OAuth2RedactionTest, BlanksSecretsInHeadersBodiesAndUrls) {
    platform::http::Request request = platform::http::Request::post(
        "https://auth.example.com/cb?state=s1&code=c0de#access_token=at&token_type=bearer",
        "grant_type=refresh_token&refresh_token=rt&client_secret=cs&password=pw&device_code=dc&subject_token="
        "st");
    request.headers.set("authorization", "Basic Y2lkOmNz");
    request.headers.set("Accept", "application/json");
    request.headers.set("Cookie", "session=s3cret");
    EXPECT_EQ(
        debugDescription(request),
        "HTTP/1.1 POST "
        "https://auth.example.com/cb?state=s1&code=<redacted>#access_token=<redacted>&token_type=bearer\n"
        "authorization: <redacted>\nAccept: application/json\nCookie: <redacted>\n\n"
        "grant_type=refresh_token&refresh_token=<redacted>&client_secret=<redacted>&password=<redacted>&"
        "device_code=<redacted>&subject_token=<redacted>");
    EXPECT_EQ(redactedBody(R"({"access_token":"at","nested":[{"id_token":"it"}],"expires_in":60})"),
              R"({"access_token":"<redacted>","nested":[{"id_token":"<redacted>"}],"expires_in":60})");
    EXPECT_EQ(redactedBody(R"({"error":"x", "refresh_token" : "rt-cut)"),
              R"({"error":"x", "refresh_token" : "<redacted>")");
    // A number under a secret's name is no secret.
    EXPECT_EQ(redactedBody(R"([{"code": 1234, "device_code":)"),
              R"([{"code": 1234, "device_code":"<redacted>")");
    EXPECT_EQ(redactedBody("user_code=ABCD&co%64e=x"), "user_code=ABCD&co%64e=<redacted>");
}

TEST(OAuth2RedactionTest, BlanksSecretsInBodiesThatAreNeitherJsonNorForms) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(upstream said: {"refresh_token": "RT-x"} and more)",
         R"(upstream said: {"refresh_token": "<redacted>"} and more)"},
        {R"(<html><pre>{"access_token":"AT-x","token_type":"bearer"}</pre></html>)",
         R"(<html><pre>{"access_token":"<redacted>","token_type":"bearer"}</pre></html>)"},
        {"Bad Gateway: refresh_token=RT-x&client_id=cid",
         "Bad Gateway: refresh_token=<redacted>&client_id=cid"},
        // In prose after a name and a colon, a word that looks like a token.
        {"error: id_token: eyJhbGc.IT9x is expired, password = PW-x",
         "error: id_token: <redacted> is expired, password = <redacted>"},
        {R"({"error":"x"} {"code" : "C-x"})", R"({"error":"x"} {"code" : "<redacted>"})"},
        // Names that only contain a secret's name stay as they are.
        {"user_code: ABCD, code_challenge=CH", "user_code: ABCD, code_challenge=CH"},
    };
    for (const auto& [body, redacted] : cases) {
        EXPECT_EQ(redactedBody(body), redacted);
    }
}

TEST_F(OAuth2RequestableTest, TalksToAServerOverTheSessionAndTracesWithoutSecrets) {
    const standins::service::TestCertificateAuthority authority;
    standins::service::ServiceStandIn server(standins::service::ServiceStandIn::Options{&authority});
    // A sign-in server's answer may set its session cookie: the trace blanks it as it blanks tokens.
    Reply answer =
        Reply::json(R"({"access_token":"AT-secret","refresh_token":"RT-secret","token_type":"Bearer"})");
    answer.headers.emplace_back("Set-Cookie", "session=COOKIE-secret; Path=/; Secure; HttpOnly");
    server.on("POST", "/oauth2/token", answer);
    platform::http::IoThread io;
    OAuth2Requestable client(actor_, logger_);
    OAuth2SessionConfiguration configuration{&io, {}};
    configuration.configuration.trust = platform::http::TlsTrust::only(authority.certificatePem());
    client.setSessionConfiguration(configuration);
    secrets_ = {"AT-secret", "RT-secret", "CS-secret", "old-RT", "Y2lkOkNTLXNlY3JldA==", "COOKIE-secret"};

    OAuth2AuthRequest token(*platform::url::Url::parse(server.url("/oauth2/token")), OAuth2HTTPMethod::POST);
    token.params.set("grant_type", "refresh_token");
    token.params.set("refresh_token", "old-RT");
    const OAuth2ClientConfig config(OAuth2JSON{{"client_id", common::JSONValue::string("cid")},
                                               {"client_secret", common::JSONValue::string("CS-secret")}});

    auto outcome = await(client.perform(token.asURLRequest(config, OAuth2Log(logger_)).value()));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->response.status, 200);
    EXPECT_EQ(outcome.value->responseJSON().value().at("access_token"),
              common::JSONValue::string("AT-secret"));
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].body, "grant_type=refresh_token&refresh_token=old-RT");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic Y2lkOkNTLXNlY3JldA==");
    EXPECT_EQ(logger_->linesContaining("REQUEST\nHTTP/1.1 POST " + server.url("/oauth2/token")).size(), 1U);
    EXPECT_EQ(logger_->linesContaining("RESPONSE\nHTTP/1.1 200 OK").size(), 1U);
    EXPECT_EQ(logger_->linesContaining(R"("token_type":"Bearer")").size(), 1U);
    EXPECT_EQ(logger_->linesContaining("Set-Cookie: <redacted>").size(), 1U);

    // A new configuration makes a new session and performer for the next request.
    const auto firstPerformer = client.requestPerformer();
    client.setSessionConfiguration(configuration);
    EXPECT_FALSE(client.requestPerformer());
    outcome = await(client.perform(token.asURLRequest(config, OAuth2Log(logger_)).value()));
    EXPECT_NE(client.requestPerformer(), firstPerformer);
    EXPECT_EQ(server.requests().size(), 2U);
    loop_.close();
    scope_.close();
}

}  // namespace
}  // namespace tavit::addin::oauth2
