/*
 * Checks two lookups over tables of cases: from a file name to a MIME type, and whether a MIME
 * type counts as a known type of data.
 */
#include "tavit/files/ContentTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavit::platform::files {
namespace {

// A missing or unknown extension must give nullopt, not a generic fallback type. The case of the
// extension does not matter, as results.CSV shows.
TEST(ContentTypes, AFileNameGivesTheMimeTypeItsExtensionStandsForAndNothingWhenUncertain) {
    const struct {
        const char* name;
        std::optional<std::string> mime;
    } cases[] = {
        {"Quarterly Review.pdf", "application/pdf"},
        {"results.CSV", "text/csv"},
        {"export.json", "application/json"},
        {"notes", std::nullopt},
        {"archive.thisisnotanextension", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for_file_name(c.name), c.mime) << c.name;
    }
}

// Being well formed is not enough: inode/directory is refused just like malformed text.
TEST(ContentTypes, OnlyRegisteredTypesOfDataCount) {
    const struct {
        const char* mime;
        bool known;
    } cases[] = {
        {"application/pdf", true},
        {"text/csv", true},
        {"image/png", true},
        // An alias of a registered type.
        {"application/x-pdf", true},
        {"application/x-tavit-no-such-type", false},
        {"inode/directory", false},
        {"not a mime type", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_known_data_mime_type(c.mime), c.known) << c.mime;
    }
}

}  // namespace
}  // namespace tavit::platform::files
