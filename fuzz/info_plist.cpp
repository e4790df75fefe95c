// The Info.plist reader: a bundle whose Info.plist holds arbitrary bytes. Reads never throw, never expand
// an entity, and a number is read only from a whole decimal text.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "tavit/common/environment/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tavit::common::environment::Bundle;
    const std::filesystem::path root = tavit::fuzz::scratchFolder() / "Fuzz.app";
    std::filesystem::create_directories(root / "Contents");
    std::ofstream(root / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const Bundle bundle(root);
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "Fuzz", ""}) {
        const std::optional<std::string> text = bundle.infoString(key);
        if (text) {
            // The text of a value is made only of the file's own characters: an entity never grows it.
            FUZZ_CHECK(text->size() <= size, "a value is longer than the whole file");
        }
        const std::optional<std::int64_t> number = bundle.intValue(key);
        FUZZ_CHECK(number == (text ? Bundle::decimalInteger(*text) : std::nullopt),
                   "the number of a key is not the number of its text");
        if (number) {
            FUZZ_CHECK(!text->empty() && text->find_first_not_of("+-0123456789") == std::string::npos,
                       "a number was read from a text with other characters");
        }
    }
    return 0;
}
