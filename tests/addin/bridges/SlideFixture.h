// Fixture of the slide request tests: a registered stand-in deck of three slides (SlideIDs 256 to 258)
// whose view shows the first, a picture folder for a fake images cache, the recording natives reset, and
// a main loop that runs a request to its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "FakeImagesCache.h"
#include "RecordingNatives.h"
#include "tavit/async/AsyncScope.h"
#include "tavit/async/ManualMainLoop.h"

namespace tavit::addin::bridges::testing {

class SlideRequestTest : public BridgeDeckTest {
  protected:
    void SetUp() override {
        BridgeDeckTest::SetUp();
        recordingNatives().reset();
        // A folder name outside ASCII: paths reach the natives as UTF-8, unchanged.
        char folder[] = "/tmp/bilder-\xC3\xBC-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        cache = std::make_shared<FakeImagesCache>(root.string());
        for (int i = 0; i < 3; ++i)
            deck->slides().Append();
        deck->windows().items().at(0)->view().GotoSlide(1);
    }
    void TearDown() override {
        recordingNatives().reset();
        std::filesystem::remove_all(root);
        BridgeDeckTest::TearDown();
    }

    void writePictures(std::initializer_list<const char*> names) {
        for (const char* name : names)
            std::ofstream(root / name) << "<svg/>";
    }
    void writeAllPictures() {
        writePictures({"open-text.svg", "tavit-logo.svg", "mibbo-laptop.svg", "tavit-logo-white.svg",
                       "info-white.svg"});
    }
    std::string picture(const char* name) const { return (root / name).string(); }

    // Runs a request task on a manual main loop until nothing is left to do.
    void run(platform::async::Task<void> task) {
        platform::async::AsyncScope scope("test");
        platform::async::ManualMainLoop loop;
        scope.spawn(loop, std::move(task));
        loop.run_until_idle();
    }
    imagescache::ImagesCacheFactory cacheFactory() {
        return [this] {
            ++cachesMade;
            return cache;
        };
    }

    std::vector<std::int32_t> slideOrder() const {
        std::vector<std::int32_t> order;
        for (const auto& slide : deck->slides().items())
            order.push_back(slide->slideId());
        return order;
    }

    std::filesystem::path root;
    std::shared_ptr<FakeImagesCache> cache;
    int cachesMade = 0;
};

}  // namespace tavit::addin::bridges::testing
