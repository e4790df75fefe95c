// The images cache's tests: an asset host on the service stand-in, a cache folder of their own, a pool for
// the downloads and the actor, and a manual main loop on which the awaiting coroutines run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tavit/addin/imagescache/ImagesCache.h"
#include "tavit/addin/imagescache/ImagesCacheDownloader.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/async/ThreadPool.h"
#include "tavit/files/ExtendedAttributes.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/standins/service/AssetHost.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::imagescache::testing {

namespace async = platform::async;
using standins::service::AssetHost;
using standins::service::ServiceStandIn;
using Record = platform::log::CaptureLogHandler::Record;

// A port on which nothing listens: the asset host is down.
inline const std::string kUnreachableOrigin = "https://127.0.0.1:1";
// The extended attribute that carries a cached file's entity tag: write() sets it on planted files
// and attribute() reads it back from downloaded ones.
inline const std::string kETagAttribute = "user.com.tavit.etag";

// How a captured task ended: value after a normal return, error after an exception. While done is
// false, neither means anything yet.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Turns a task's result or exception into data, so that a failure reaches the test instead of the
// scope that runs the coroutine. The task is taken by value and lives in the coroutine's frame;
// the outcome is only pointed to and must outlive it.
template <typename T>
async::Task<void> capture(async::Task<T> task, Outcome<T>* outcome) {
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last on both paths, so that a waiter that sees it finds the value or the error in place.
    outcome->done = true;
}

// Gives a task without a result one that Outcome can hold, since std::optional<void> does not
// exist. If the task throws, value() records the failure and returns false.
inline async::Task<bool> finished(async::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

class ImagesCacheTest : public ::testing::Test {
  protected:
    // mkdtemp overwrites the six X's in the buffer it is given, hence the mutable string; folder_
    // copies the resulting name.
    ImagesCacheTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-images-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    // The folder goes last, after closing the loop, the scope and the pool that run the work
    // writing into it.
    void TearDown() override {
        loop_.close();
        scope_.close();
        pool_.close();
        std::filesystem::remove_all(folder_);
    }

    ImagesPathProvider paths() const { return ImagesPathProvider::inAddinFolder(folder_); }
    platform::http::Session session() {
        platform::http::SessionConfiguration configuration;
        configuration.trust = platform::http::TlsTrust::only(standIn_.authority().certificatePem());
        return platform::http::Session(io_, std::move(configuration));
    }
    ImagesCacheDownloader downloader(const std::string& origin) {
        return ImagesCacheDownloader(paths(), origin, session(), pool_,
                                     platform::log::Logger("ImagesCacheDownloader", logs_));
    }
    ImagesCacheDownloader downloader() { return downloader(standIn_.baseUrl()); }
    // Each call builds a new cache over the same folder, so files left by an earlier one are still
    // there. It logs to the handler logs_ holds at that moment.
    std::shared_ptr<ImagesCache> cache(const std::string& origin) {
        return std::make_shared<ImagesCache>(paths(), origin, ImagesCache::Required{session(), pool_},
                                             ImagesCache::Optional{logs_});
    }
    std::shared_ptr<ImagesCache> cache() { return cache(standIn_.baseUrl()); }

    // Runs the task on the main loop until it ends.
    template <typename T>
    Outcome<T> run(async::Task<T> task) {
        // The coroutine writes through a pointer to this local, so run() must not return before
        // done is set.
        Outcome<T> outcome;
        scope_.spawn(loop_, capture(std::move(task), &outcome));
        tavit::testing::waitUntil(
            loop_, [&] { return outcome.done; }, "the task did not end");
        return outcome;
    }
    // Unwraps a task expected to succeed. A std::exception becomes a non-fatal test failure and
    // T{} is returned, so the test goes on with false or an empty string. Tests that expect an
    // error call run() and look at the outcome.
    template <typename T>
    T value(async::Task<T> task) {
        Outcome<T> outcome = run(std::move(task));
        if (outcome.error) {
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "failed: " << error.what();
            }
            return T{};
        }
        return outcome.value.value_or(T{});
    }

    // "GET /path" for each request the asset host received, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        for (const auto& request : standIn_.requests()) {
            // The path comes without the query: a probe of poll.svg?v=3 is listed as HEAD and the
            // path ending in poll.svg.
            lines.push_back(request.method + " " + request.path);
        }
        return lines;
    }

    std::vector<Record> records() const { return logs_->records(); }

    // A file that is missing or cannot be opened reads as an empty string, just like an empty
    // file.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void write(const std::filesystem::path& file, const std::string& content,
                      const std::optional<std::string>& eTag) {
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the tag is attached.
        std::ofstream(file, std::ios::binary) << content;
        if (eTag) {
            platform::files::write_extended_attribute(file, kETagAttribute, *eTag).value();
        }
    }
    static std::optional<std::string> attribute(const std::filesystem::path& file) {
        return platform::files::read_extended_attribute(file, kETagAttribute).value();
    }
    // Bare names, sorted because directory iteration has no fixed order. A missing folder gives
    // the same empty list as an empty one.
    static std::vector<std::string> files(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ServiceStandIn standIn_;
    // Built on standIn_, so it has to be declared after it.
    AssetHost assets_{standIn_};
    // The stand-in speaks HTTP/1.1 only, one request per connection at a time; the process's limit of six
    // connections per host would queue the rest of a refresh, where the asset host multiplexes them.
    platform::http::IoThread io_{platform::http::IoThread::Options{{}, 16}};
    // Four threads are fewer than the fourteen downloads one test expects in flight together, so a
    // download that held its thread while awaiting the answer would fail that test.
    async::ThreadPool pool_{"images test", 4};
    // A test may put a new handler here to start with an empty log; records() reads the current
    // one.
    std::shared_ptr<platform::log::CaptureLogHandler> logs_ =
        std::make_shared<platform::log::CaptureLogHandler>();
    async::ManualMainLoop loop_;
    async::AsyncScope scope_{"images test"};
    std::filesystem::path folder_;
};

}  // namespace tavit::addin::imagescache::testing
