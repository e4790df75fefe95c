// What the updater's tests share: a temporary folder with a settings store in it, a telemetry sender that
// records, a scripted stager, and an updater over all of them on a manual main loop.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "tavit/addin/updates/AddinUpdater.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/http/IoThread.h"
#include "tavit/log/CaptureLogHandler.h"
#include "tavit/settings/UserDefaults.h"
#include "tavit/testing/Wait.h"

namespace tavit::addin::updates::testing {

namespace async = platform::async;
using Event = common::telemetry::IntegrationUpdateTelemetryEvent;
using Action = Event::Action;

// Owns a uniquely named directory and deletes it with its contents at the end. It cannot be
// copied, since the first copy to go would delete the directory under the other.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavit-updater-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // Calls with the same domain name the same store in this folder, which is how the fixture's
    // setters and the updater's readers meet.
    platform::settings::UserDefaults defaults(const std::string& domain = "com.tavit.updater.test") const {
        return platform::settings::UserDefaults(domain, {path_, platform::settings::ArgumentDomain{}});
    }

  private:
    std::filesystem::path path_;
};

// The arguments are pasted in without escaping, so they must not hold quotes or backslashes. The
// build is written as a JSON string, not a number.
inline std::string manifestJson(const std::string& version, const std::string& build) {
    return R"({"addin":"libTavitAddin.dylib","version":")" + version + R"(","build":")" + build +
           R"(","addin_code_identity":"identity-next"})";
}

// Where the recorded events went, shared with the sender's coroutines.
struct TelemetryRecord {
    std::vector<Event> events;
    std::vector<Action> actions() const {
        std::vector<Action> result;
        for (const Event& event : events)
            result.push_back(event.action);
        return result;
    }
};

// The parameters are taken by value so that they live in the coroutine frame and stay valid if the
// task runs after the call has returned.
inline async::Task<void> recordEvent(std::shared_ptr<TelemetryRecord> record, Event event) {
    record->events.push_back(std::move(event));
    co_return;
}

// A stager that answers with `staging`, the test's own coroutine.
class ScriptedStager final : public AddinUpdateStaging {
  public:
    using Staging =
        std::function<async::Task<UpdaterResult<AddinLibraryUpdateManifest>>(AddinAppcastUpdateCandidate)>;
    explicit ScriptedStager(Staging staging) : staging_(std::move(staging)) {}
    async::Task<UpdaterResult<AddinLibraryUpdateManifest>> stage(
        AddinAppcastUpdateCandidate candidate) const override {
        // Not a coroutine itself: it hands on the script's task. If the script is a lambda
        // coroutine with captures, these live in staging_, so the stager must outlive the task.
        return staging_(std::move(candidate));
    }

  private:
    Staging staging_;
};

// The fixture's default stager, so staging fails unless a test supplies its own script.
inline async::Task<UpdaterResult<AddinLibraryUpdateManifest>> refuseToStage(AddinAppcastUpdateCandidate) {
    co_return platform::fail(AddinUpdaterError::staging(FailureReason::filesystemError));
}

// The times the updater sees: a wall clock the test moves.
struct TestDate {
    // A fixed start keeps computed times the same on every run; milliseconds() gives
    // 1'767'225'600'000 until a test moves it.
    std::chrono::system_clock::time_point value{std::chrono::seconds(1'767'225'600)};
    std::int64_t milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(value.time_since_epoch()).count();
    }
};

// Holds the collaborators of an updater as public members. A test replaces the stager or a store
// before makeUpdater(), which copies the pointers; swapping a member later does not reach an
// updater already built. Tasks run only while the test drives the loop through run() or result().
class UpdaterFixture {
  public:
    static constexpr std::int64_t kCurrentBuild = 3967;

    UpdaterFixture()
        : paths_(AddinUpdatePaths::from(
              AddinUpdaterLocations(folder.path() / "Application Support", folder.path() / "AddIn"))) {}
    // Closing happens in the body, while all members are still alive; the loop is closed before
    // the scope.
    virtual ~UpdaterFixture() {
        loop.close();
        scope.close();
    }

    const AddinUpdatePaths& paths() const { return paths_; }

    // A new updater over the fixture's stores, feed address and session.
    std::shared_ptr<AddinUpdater> makeUpdater(
        std::string appcastURL = "https://download.example/tavit-for-mac/updates/appcast.xml",
        std::optional<platform::http::Session> session = std::nullopt) {
        if (!session)
            session.emplace(io);
        // The preferences and the clock are passed as callables, so an existing updater builds its
        // preferences anew on each call and sees a moved date. The address must parse, because the
        // result is dereferenced.
        return std::make_shared<AddinUpdater>(AddinUpdater::Required{
            .pool = loop,
            .log = platform::log::Logger("AddinUpdater", log),
            .appcastURL = *platform::url::Url::parse(appcastURL),
            .currentBuild = kCurrentBuild,
            .currentVersion = "1.14.1.3967",
            .currentPowerPointVersion = "16.89",
            .preferences = [defaults = folder.defaults()] { return TavitUpdaterPreferences(defaults); },
            .paths = paths_,
            .session = *session,
            .stager = stager,
            .postponementStore = postponementStore,
            .now = [date = date] { return date->value; },
            .telemetrySessionStore = sessionStore});
    }

    void setPreference(const char* key, platform::settings::Json value) { folder.defaults().set(key, value); }

    // Runs `task` on the loop to its end.
    void run(async::Task<void> task) {
        // The coroutine writes through the address of this local, so run() has to wait until the
        // flag is set before it returns.
        bool done = false;
        scope.spawn(loop, finish(std::move(task), &done));
        tavit::testing::waitUntil(loop, [&] { return done; });
    }

    template <class T>
    T result(async::Task<T> task) {
        // The optional serves as both storage and finish signal, and T needs no default
        // constructor.
        std::optional<T> value;
        scope.spawn(loop, keep(std::move(task), &value));
        tavit::testing::waitUntil(loop, [&] { return value.has_value(); });
        return std::move(*value);
    }

    // Waits until the sender is installed. The lambda holds the record rather than the fixture and
    // calls a free coroutine, so no task depends on the lambda's captures.
    void giveTelemetry(AddinUpdater& updater) {
        run(updater.setTelemetry(
            [record = telemetry](Event event) { return recordEvent(record, std::move(event)); }));
    }

    // Writes the staged files directly, without the stager. Without the library, the manifest
    // names a file that this call does not write; a library left by an earlier call is not
    // removed.
    void stage(const std::string& version, const std::string& build, bool withLibrary = true) {
        writeFile(paths_.stagedDirectory / "manifest.json", manifestJson(version, build));
        if (withLibrary)
            writeFile(paths_.stagedDirectory / "libTavitAddin.dylib", "library");
    }

    // Matches exactly this level, not the more severe ones, and keeps the order of the log.
    std::vector<std::string> messages(platform::log::Level level) const {
        std::vector<std::string> result;
        for (const auto& record : log->records())
            if (record.level == level)
                result.push_back(record.message);
        return result;
    }
    // Counts records of any level whose whole text is equal; a partial match does not count.
    std::size_t count(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& record : log->records())
            n += record.message == message ? 1 : 0;
        return n;
    }

    // Declared before the stores and paths_, whose initializers use it. Members are destroyed in
    // reverse order, so the directory goes after them.
    TemporaryFolder folder;
    std::shared_ptr<platform::log::CaptureLogHandler> log =
        std::make_shared<platform::log::CaptureLogHandler>();
    std::shared_ptr<TelemetryRecord> telemetry = std::make_shared<TelemetryRecord>();
    std::shared_ptr<TestDate> date = std::make_shared<TestDate>();
    std::shared_ptr<const AddinUpdateStaging> stager = std::make_shared<ScriptedStager>(&refuseToStage);
    std::shared_ptr<AddinUpdatePostponementStoring> postponementStore =
        std::make_shared<UserDefaultsAddinUpdatePostponementStore>(folder.defaults());
    std::shared_ptr<AddinUpdateTelemetrySessionStoring> sessionStore =
        std::make_shared<UserDefaultsAddinUpdateTelemetrySessionStore>(folder.defaults());
    // Reverse destruction takes the scope first, then the loop, then the I/O thread.
    platform::http::IoThread io;
    async::ManualMainLoop loop;
    async::AsyncScope scope{"updater test"};

  private:
    static async::Task<void> finish(async::Task<void> task, bool* done) {
        co_await std::move(task);
        *done = true;
    }
    template <class T>
    static async::Task<void> keep(async::Task<T> task, std::optional<T>* value) {
        // The value is set only after the task has ended, so has_value() cannot turn true early.
        value->emplace(co_await std::move(task));
    }

    AddinUpdatePaths paths_;
};

}  // namespace tavit::addin::updates::testing
