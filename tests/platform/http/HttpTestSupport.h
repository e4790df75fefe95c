// The fixture of the HTTP tests: a service stand-in signed by the test authority, an I/O thread, and a
// manual main loop on which the awaiting coroutines run.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <thread>

#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/Task.h"
#include "tavit/http/IoThread.h"
#include "tavit/http/Session.h"
#include "tavit/standins/service/ServiceStandIn.h"
#include "tavit/testing/Wait.h"

namespace tavit::platform::http::testing {

using standins::service::Reply;
using standins::service::ServiceStandIn;
using standins::service::TestCertificateAuthority;

inline const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

// What a request task ended with, and where its coroutine was when it did.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::thread::id resumed_on;

    // The request's HttpError; fails the test when it ended otherwise.
    HttpError http_error() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const HttpError& failure) {
            return failure;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "not an HttpError: " << other.what();
        }
        ADD_FAILURE() << "the request did not fail";
        return HttpError::transport(UrlErrorCode::unknown, {});
    }
};

template <typename T>
async::Task<void> capture(async::Task<T> task, Outcome<T>* outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->resumed_on = std::this_thread::get_id();
    outcome->done = true;
}

class HttpTest : public ::testing::Test {
  protected:
    // The loop closes first, so that the scope finds the tasks still waiting for a transfer parked and
    // destroys them (their transfers are cancelled); a transfer ending meanwhile posts to a closed loop,
    // which drops the resumption, instead of to a destroyed one.
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    // A session that trusts exactly the test authority.
    Session session(SessionConfiguration configuration = {}) {
        configuration.trust = TlsTrust::only(testAuthority().certificatePem());
        return Session(io_, std::move(configuration));
    }

    // Runs the request on the main loop until it ends.
    template <typename T>
    Outcome<T> await(async::Task<T> task) {
        Outcome<T> outcome;
        scope_.spawn(loop_, capture(std::move(task), &outcome));
        tavit::testing::waitUntil(loop_, [&] { return outcome.done; });
        return outcome;
    }

    ServiceStandIn standIn_{ServiceStandIn::Options{&testAuthority()}};
    IoThread io_;
    async::AsyncScope scope_{"http test"};
    async::ManualMainLoop loop_;
};

}  // namespace tavit::platform::http::testing
