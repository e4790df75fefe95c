// The placeholder-slide natives of both layouts, driven against a registered stand-in deck as the main code
// drives them: inserts and updates with the page's texts, slide tags and content documents taken from the
// input. Every call answers with an HRESULT, a slide id only on success; after each input every stand-in
// object and BSTR is gone again (the leak check of the native tests).
//
// Input: NUL-separated fields, a missing one reading as null:
//   0 operations (one byte each)  1 title  2 interaction type  3 footer  4 reminder  5 content document
//   6 tag type  7 poll uuid  8 question uuid  9 keep poll active  10 timeline  11 insert after slide id
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tavit/native/com/HostRuntime.h"
#include "tavit/native/com/NativeLog.h"
#include "tavit/native/exports/NativeGlobals.h"
#include "tavit/native/exports/PlaceholderSlideNatives.h"
#include "tavit/oslog/OsLog.h"
#include "tavit/standins/powerpoint/OleRoutines.h"
#include "tavit/standins/powerpoint/PowerPoint.h"

namespace {

namespace ppt = tavit::standins::powerpoint;
using namespace tavit::native;

char* const kUntouched = reinterpret_cast<char*>(0x1);

struct Files {
    std::string image, logo, mibbo, icon;
};

const Files& files() {
    static const Files made = [] {
        const auto folder = tavit::fuzz::scratchFolder();
        for (const char* name : {"image.png", "logo.png", "mibbo.png", "icon.png"})
            std::ofstream(folder / name) << "picture";
        return Files{(folder / "image.png").string(), (folder / "logo.png").string(),
                     (folder / "mibbo.png").string(), (folder / "icon.png").string()};
    }();
    return made;
}

struct Fields {
    std::vector<std::string> texts;
    std::vector<bool> present;
    const char* at(std::size_t index) const {
        return index < texts.size() && present[index] ? texts[index].c_str() : nullptr;
    }
    // Null fields the natives require read as empty texts.
    const char* text(std::size_t index) const { return at(index) ? at(index) : ""; }
};

Fields split(const std::uint8_t* data, std::size_t size) {
    Fields fields;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.texts.push_back(std::move(current));
            fields.present.push_back(true);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    fields.texts.push_back(std::move(current));
    fields.present.push_back(true);
    return fields;
}

// A returned slide id must be the decimal SlideID of a slide of the deck.
void takeSlideId(HRESULT hr, char* out, ppt::Presentation& deck, std::int32_t& lastSlide) {
    if (hr != S_OK) {
        FUZZ_CHECK(out == kUntouched, "a failed insert wrote its slide id");
        return;
    }
    FUZZ_CHECK(out != kUntouched && out != nullptr, "a successful insert returned no slide id");
    const std::string id(out);
    std::free(out);
    bool found = false;
    for (const auto& slide : deck.slides().items()) {
        if (std::to_string(slide->slideId()) == id) {
            found = true;
            lastSlide = slide->slideId();
        }
    }
    FUZZ_CHECK(found, "an insert returned the id of no slide of the deck");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (CoInitializeRuntime() != S_OK)
        std::abort();
    CreateNativeLogHandles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The OS log goes to memory rather than the journal, and is dropped after each input.
    static tavit::platform::oslog::ScopedOsLogCapture capture(tavit::platform::oslog::OsLogType::Debug);
    const Files& paths = files();
    const Fields fields = split(data, size);
    const std::string operations = fields.texts.empty() ? std::string() : fields.texts[0];

    const std::size_t bstrsAtStart = ppt::LiveBstrCount();
    const std::size_t objectsAtStart = ppt::DispatchObject::LiveObjectCount();
    {
        ppt::Ref<ppt::Application> app = ppt::Make<ppt::Application>();
        ppt::Ref<ppt::Presentation> deck = app->presentations().Add("/Users/p/Deck.pptx", true);
        const int slides = operations.empty() ? 2 : static_cast<unsigned char>(operations[0]) % 4;
        for (int i = 0; i < slides; ++i)
            deck->slides().Append();
        if (slides >= 2)
            deck->windows().items().at(0)->view().GotoSlide(2);
        const std::uint64_t deckId = g_documents.AddPresentation(deck->unknown()).first;

        const TavitSlideMetadata metadata{fields.at(6), fields.at(7), fields.at(8), fields.at(9),
                                          fields.at(10)};
        const SlideInsertionPosition position{fields.text(11)};
        std::int32_t lastSlide = 256;
        for (std::size_t i = 1; i < operations.size() && i <= 6; ++i) {
            const auto byte = static_cast<unsigned char>(operations[i]);
            const bool flag = (byte & 0x08) != 0;
            const std::uint32_t steps = (byte >> 4) & 0x03;
            const std::int32_t slideId = (byte & 0x40) ? lastSlide : 256 + ((byte >> 4) & 0x03);
            char* out = kUntouched;
            switch (byte & 0x07) {
                case 0: {
                    const PlaceholderSlideContentV1 content{
                        fields.text(1), static_cast<std::int32_t>(std::string(fields.text(1)).size()),
                        fields.text(2), paths.image.c_str(),
                        fields.at(3),   flag,
                        steps,          paths.logo.c_str(),
                        fields.text(4), paths.mibbo.c_str()};
                    takeSlideId(SidebarBridge_InsertPlaceholderSlideV1_Native(deckId, &content, &metadata,
                                                                              &position, &out),
                                out, *deck, lastSlide);
                    break;
                }
                case 1: {
                    const PlaceholderSlideContentV2 content{
                        paths.image.c_str(), flag,          steps, paths.icon.c_str(),
                        paths.logo.c_str(),  fields.text(5)};
                    takeSlideId(SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, &content, &metadata,
                                                                              &position, &out),
                                out, *deck, lastSlide);
                    break;
                }
                case 2:
                    (void)SidebarBridge_UpdatePlaceholderSlide_Native(deckId, slideId, &metadata, steps,
                                                                      flag);
                    break;
                case 3: {
                    const PlaceholderSlideContentUpdateV1 update{fields.at(1),
                                                                 static_cast<std::int32_t>(byte) - 100,
                                                                 fields.at(2), paths.image.c_str()};
                    (void)SidebarBridge_UpdatePlaceholderSlideContentV1_Native(deckId, slideId, &update);
                    break;
                }
                case 4: {
                    const PlaceholderSlideContentUpdateV2 update{flag, (byte & 0x10) != 0, (byte & 0x20) != 0,
                                                                 paths.image.c_str(), fields.text(5)};
                    (void)SidebarBridge_UpdatePlaceholderSlideContentV2_Native(deckId, slideId, &update);
                    break;
                }
                default: {
                    // The same inserts with the pointers a careless caller passes: refused, not followed.
                    (void)SidebarBridge_InsertPlaceholderSlideV2_Native(deckId, nullptr, &metadata, &position,
                                                                        &out);
                    FUZZ_CHECK(out == kUntouched, "a refused insert wrote its slide id");
                    break;
                }
            }
        }
        g_documents.RemovePresentation(deck->unknown());
        app->presentations().Remove(deck.get());
    }
    FUZZ_CHECK(ppt::LiveBstrCount() == bstrsAtStart, "a BSTR leaked");
    FUZZ_CHECK(ppt::DispatchObject::LiveObjectCount() == objectsAtStart, "a reference leaked");
    capture.sink().Clear();
    return 0;
}
