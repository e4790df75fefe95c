#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BridgeFixture.h"

namespace tavit::addin::bridges::testing {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

// A connected stand-in PowerPoint with nothing open; the decks a test opens are registered as
// PowerPoint's open event registers them, and closed again at the end.
class OpenPresentationsTest : public native::testing::NativeTest {
  protected:
    void SetUp() override {
        NativeTest::SetUp();
        app = ppt::Make<ppt::Application>();
        HostInfoResult info{};
        ASSERT_EQ(Bridge_OnConnectionNative(app->unknown(), &info), S_OK);
        // After a successful connection the three texts belong to the caller, who releases them
        // with free; no test here reads them.
        for (char* text : {info.name, info.version, info.build})
            std::free(text);
    }
    // The registry is checked after the closes but before the disconnection, so the closes alone
    // must have emptied it. The deck references are dropped only afterwards, since closing needs
    // each deck's pointer.
    void TearDown() override {
        for (auto& deck : decks)
            Bridge_OnPresentationCloseNative(deck->unknown(), false);
        EXPECT_EQ(native::g_documents.size(), 0u);
        Bridge_OnDisconnectionNative();
        decks.clear();
        app.reset();
        NativeTest::TearDown();
    }

    // The returned reference names the presentation itself, not the vector's slot, so it stays
    // valid when a later open() makes `decks` grow, until TearDown clears it.
    ppt::Presentation& open(const std::string& fullName) {
        decks.push_back(app->presentations().Add(fullName));
        std::uint64_t id = 0;
        EXPECT_EQ(Bridge_OnPresentationOpenNative(decks.back()->unknown(), &id), S_OK);
        return *decks.back();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const Record& record : log_.records())
            texts.push_back(record.message);
        return texts;
    }

    BridgeLog log_;
    ppt::Ref<ppt::Application> app;
    std::vector<ppt::Ref<ppt::Presentation>> decks;
};

TEST_F(OpenPresentationsTest, TheFullNamesOfTheOpenPresentationsAsOneText) {
    // Nothing open is an empty text, not a failure.
    EXPECT_EQ(NativeBridge::getOpenPresentationPathsRaw(), "");

    const std::vector<std::string> names{"/Users/p/Präsentation 1.pptx", "/Users/p/b.pptx",
                                         "/Volumes/x/c.pptx"};
    for (const std::string& name : names)
        open(name);
    const std::optional<std::string> raw = NativeBridge::getOpenPresentationPathsRaw();
    ASSERT_TRUE(raw.has_value());
    // In the registry's order, one line feed between two names and none at either end.
    EXPECT_EQ(std::count(raw->begin(), raw->end(), '\n'), 2);
    EXPECT_NE(raw->front(), '\n');
    EXPECT_NE(raw->back(), '\n');
    std::vector<std::string> split;
    // Cuts at each line feed. For "a", line feed, "bc" the first pass finds 1 and takes "a"; the
    // second starts at 2, finds npos and takes the rest, "bc". The npos then ends the loop before
    // the wrapped start is used.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = raw->find('\n', start);
        split.push_back(raw->substr(start, end == std::string::npos ? end : end - start));
    }
    std::sort(split.begin(), split.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(split, sorted);
    EXPECT_THAT(log_.records(), IsEmpty());
}

TEST_F(OpenPresentationsTest, OnePresentationWithoutAFullNameFailsTheWholeList) {
    open("/Users/p/a.pptx");
    open("/Users/p/b.pptx").SetFullName("");
    EXPECT_EQ(NativeBridge::getOpenPresentationPathsRaw(), std::nullopt);

    // The failure is logged in two places: by the native layer under "application", and by the
    // bridge with the HRESULT in both message and metadata.
    EXPECT_THAT(Log("application"), Contains("Failed to collect all open presentation paths."));
    const std::vector<Record> records = log_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].message, "Failed to get open presentation paths. HRESULT=E_FAIL (0x80004005)");
    EXPECT_EQ(records[0].metadata, (platform::log::Metadata{{"HResult", "E_FAIL (0x80004005)"}}));
    EXPECT_EQ(records[0].function, "getOpenPresentationPathsRaw()");
}

TEST_F(OpenPresentationsTest, APresentationIsOpenedAgainByItsPath) {
    app->RegisterFile("/Users/p/Saved.pptx");
    EXPECT_TRUE(NativeBridge::openPresentation("/Users/p/Saved.pptx"));
    EXPECT_EQ(app->presentations().items().back()->fullName(), "/Users/p/Saved.pptx");
    EXPECT_THAT(log_.records(), IsEmpty());

    EXPECT_FALSE(NativeBridge::openPresentation(""));
    EXPECT_FALSE(NativeBridge::openPresentation("/Users/p/Gone.pptx"));
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Failed to open presentation by path. HRESULT=E_INVALIDARG (0x80070057)",
                              "Failed to open presentation by path. HRESULT=E_FAIL (0x80004005)",
                          }));
    for (const Record& record : log_.records()) {
        EXPECT_EQ(record.function, "openPresentation(path:)");
        EXPECT_EQ(record.metadata.count("HResult"), 1u);
    }
    EXPECT_THAT(Log("application"), Contains("Failed to reopen presentation."));

    // Before the connection, or after it, there is no PowerPoint to ask.
    Bridge_OnDisconnectionNative();
    // Drops the two earlier failures, so that the comparison sees just the one made after the
    // disconnection.
    log_.clear();
    EXPECT_FALSE(NativeBridge::openPresentation("/Users/p/Saved.pptx"));
    EXPECT_EQ(
        messages(),
        (std::vector<std::string>{"Failed to open presentation by path. HRESULT=E_POINTER (0x80004003)"}));
}

}  // namespace
}  // namespace tavit::addin::bridges::testing
