/*
 * Runs FileTelemetryDestination against a real scratch folder to check how its file is named, when
 * folders appear, how records are laid out, how often the file is opened and what a failed write
 * leaves behind. The fixture fixes the time zone and runs each asynchronous write on a loop that
 * the test turns itself, so a test can look at the disk as soon as write() returns. Records are
 * read back through the shared reader, and opens are counted with inotify, which ties these tests
 * to Linux.
 */
#include "tavit/common/telemetry/FileTelemetryDestination.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "TelemetryTestSupport.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"
#include "tavit/common/telemetry/TelemetryRecords.h"
#include "tavit/common/telemetry/TelemetryTrackingEvents.h"

namespace tavit::common::telemetry {
namespace {

using testing::readFile;
using testing::readRecords;
using testing::TempFolder;

// The wrapper holds the event's own data (payload version 3 and the referrer), an empty list of
// feature flags and the user data. Only the referrer varies, so it is what tells one record from
// another.
AnyTelemetryWritable loginEnvelope(std::string loginReferrer) {
    return {"login", AnyEncodable(TelemetryTrackingEventDataWrapper<TelemetryTrackingEvents::Login>{
                         {3, std::move(loginReferrer)}, {}, {"1.14.1.3967", "c-1", "15.1.0"}})};
}

// Carries the awaited answer out through a pointer, since the task itself yields nothing. The
// destination and the result must outlive the task; the envelope is taken by value and lives in
// the coroutine's frame.
platform::async::Task<void> writeTo(const FileTelemetryDestination* destination,
                                    AnyTelemetryWritable envelope, bool snakeCase, bool* result) {
    *result = co_await destination->write(std::move(envelope), snakeCase);
}

class FileTelemetryDestinationTest : public ::testing::Test {
  protected:
    // The times expected below are local to this zone: one hour ahead of UTC in winter, two from
    // the last Sunday of March to the last Sunday of October. tzset() makes the C library take up
    // the new value, which holds for the whole process.
    void SetUp() override {
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        loop_.close();
        scope_.close();
    }

    bool write(const FileTelemetryDestination& destination, AnyTelemetryWritable envelope,
               bool snakeCase = true) {
        // The task writes here through a pointer, so the loop has to be turned before this frame
        // goes away. A write that never reaches its answer reads as false.
        bool result = false;
        scope_.spawn(loop_, writeTo(&destination, std::move(envelope), snakeCase, &result));
        loop_.run_until_idle();
        return result;
    }

    // Members are destroyed in reverse order: the scope goes before the loop its tasks were
    // spawned on, and the folder goes last.
    TempFolder root_;
    platform::async::ManualMainLoop loop_;
    platform::async::AsyncScope scope_{"file telemetry test"};
};

TEST_F(FileTelemetryDestinationTest, NamesItsFileAfterTheComponentAndTheTimeItWasMade) {
    using namespace std::chrono;
    // 20:29:28 UTC in December is 21:29:28 local time, hence 21_29_28 in the name. The record time
    // adds milliseconds and the offset, so 42 ms becomes ".042 +0100"; in July 10:00 UTC becomes
    // 12:00 with "+0200".
    const auto made = sys_days{year{2026} / December / 12} + hours{20} + minutes{29} + seconds{28};
    EXPECT_EQ(FileTelemetryDestination::fileName(logmeta::Component::addin, made),
              "com.tavit.tfm__powerpoint_addin__telemetry__2026_12_12__21_29_28.log");
    EXPECT_EQ(telemetryRecordTime(made + milliseconds{42}), "2026-12-12 21:29:28.042 +0100");
    EXPECT_EQ(telemetryRecordTime(sys_days{year{2026} / July / 1} + hours{10}),
              "2026-07-01 12:00:00.000 +0200");

    const FileTelemetryDestination app(logmeta::Component::app, root_.path());
    EXPECT_EQ(app.fileUrl().parent_path(), root_.path() / "app");
    // The time in this name is the moment of construction, so only the part before it can be
    // compared; rfind with position 0 is a starts-with test.
    EXPECT_EQ(app.fileUrl().filename().string().rfind("com.tavit.tfm__app__telemetry__", 0), 0u);
    // Constructing a destination touches nothing on disk, not even the component's folder.
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "app"));
}

TEST_F(FileTelemetryDestinationTest, TheFirstWriteCreatesTheFolderAndRecordsFollowEachOther) {
    const FileTelemetryDestination destination(logmeta::Component::addin, root_.path() / "Logs" / "TFM");
    ASSERT_FALSE(std::filesystem::exists(root_.path() / "Logs"));

    ASSERT_TRUE(write(destination, loginEnvelope("first")));
    // Passing false keeps the keys in camelCase, which is why the second record is read with other
    // key names than the first.
    ASSERT_TRUE(write(destination, loginEnvelope("second"), false));

    EXPECT_EQ(destination.fileUrl().parent_path(), root_.path() / "Logs" / "TFM" / "powerpoint-addin");
    const std::string content = readFile(destination.fileUrl());
    // One empty line between the records, and the file ends with the second one's.
    EXPECT_EQ(content.find("\n\n\n"), std::string::npos);
    ASSERT_EQ(content.substr(content.size() - 3), "}\n\n");

    const auto records = readRecords(destination.fileUrl());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].event, "login");
    // Times compare as text because their fields have fixed widths and run from year to
    // millisecond. Equality is allowed, as both writes can fall within one millisecond.
    EXPECT_LE(records[0].time, records[1].time);
    // The outer "data" is the wrapper, the inner one the event's own fields.
    EXPECT_EQ(records[0].json["data"]["data"]["login_referrer"], "first");
    EXPECT_EQ(records[0].json["data"]["feature_flags"], nlohmann::json::array());
    EXPECT_EQ(records[0].json["data"]["user_data"]["addin_version"], "1.14.1.3967");
    EXPECT_EQ(records[1].json["data"]["data"]["loginReferrer"], "second");
    EXPECT_TRUE(records[1].json["data"].contains("featureFlags"));
    EXPECT_TRUE(records[1].json["data"].contains("userData"));

    // Keys of every object in ascending order in the text itself.
    const std::string first = content.substr(0, content.find("\n\n"));
    // The parsed records cannot show this: nlohmann::json sorts keys when it reads them, so the
    // written order is visible only as positions in the text.
    EXPECT_LT(first.find("\"data\": {"), first.find("\"event\": \"login\""));
    EXPECT_LT(first.find("\"feature_flags\""), first.find("\"user_data\""));
    EXPECT_LT(first.find("\"addin_version\""), first.find("\"computer_id\""));
}

// How many times files of a folder were opened, as the kernel saw it, by name. Closes are watched too:
// the kernel merges identical events that follow each other unread.
class OpenWatch {
  public:
    // The folder must exist already, and only opens after this point are counted. IN_NONBLOCK
    // makes read() fail on an empty queue instead of waiting, which is what ends the loop in
    // opens().
    explicit OpenWatch(const std::filesystem::path& folder) : descriptor_(::inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(descriptor_, 0);
        EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenWatch() { ::close(descriptor_); }

    // Drains the pending events into running totals, so a later call returns the earlier counts
    // plus the new ones.
    std::map<std::string, int> opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (const char* at = buffer; at < buffer + length;) {
                // Events vary in length: a fixed header, then len bytes of padded name. Events for
                // the watched folder itself carry no name and have a len of 0, so they are not
                // counted.
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && (event->mask & IN_OPEN) != 0)
                    ++opens_[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens_;
    }

  private:
    int descriptor_;
    std::map<std::string, int> opens_;
};

TEST_F(FileTelemetryDestinationTest, EachRecordOpensTheFileOnceTheFirstIncluded) {
    const FileTelemetryDestination destination(logmeta::Component::addin, root_.path());
    std::filesystem::create_directories(destination.fileUrl().parent_path());
    OpenWatch watch(destination.fileUrl().parent_path());

    for (const char* referrer : {"first", "second", "third"})
        ASSERT_TRUE(write(destination, loginEnvelope(referrer)));
    // The whole map is compared, so opening any other file in this folder, such as a temporary
    // one, would fail the test as well.
    EXPECT_EQ(watch.opens(), (std::map<std::string, int>{{destination.fileUrl().filename().string(), 3}}));
    EXPECT_EQ(readRecords(destination.fileUrl()).size(), 3u);
    struct stat status {};
    ASSERT_EQ(::stat(destination.fileUrl().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the records name the computer and the user";
}

TEST_F(FileTelemetryDestinationTest, AFailedWriteLeavesNothingAndSaysWhyOnStandardOutput) {
    // A file where the folder should be: the folder cannot be made.
    std::ofstream(root_.path() / "powerpoint-addin") << "in the way";
    const FileTelemetryDestination destination(logmeta::Component::addin, root_.path());

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(write(destination, loginEnvelope("lost")));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // The message begins with a literal double quote. The text after "Error: " is left uncompared.
    EXPECT_EQ(printed.rfind("\"Telemetry File Destination could not write to file file://" +
                                destination.fileUrl().string() + ". Error: ",
                            0),
              0u)
        << printed;
    EXPECT_EQ(readFile(root_.path() / "powerpoint-addin"), "in the way");

    // A value JSON cannot express: nothing is written, and the destination stays usable.
    const FileTelemetryDestination usable(logmeta::Component::app, root_.path());
    // Infinity has no JSON number, so this envelope fails while being encoded, though its folder
    // could be made.
    const AnyTelemetryWritable notFinite{
        "initialization", AnyEncodable(TelemetryTrackingEvents::Initialization{
                              1, "addin", TelemetryTrackingEvents::Initialization::Status::failure,
                              JSONValue::floating(std::numeric_limits<double>::infinity())})};
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(write(usable, notFinite));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("could not write to file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(usable.fileUrl()));
    EXPECT_TRUE(write(usable, loginEnvelope("later")));
    EXPECT_EQ(readRecords(usable.fileUrl()).size(), 1u);
}

}  // namespace
}  // namespace tavit::common::telemetry
