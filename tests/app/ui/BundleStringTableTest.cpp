/*
 * Parses the text of a .strings file into key and value pairs, then loads such a table from an app
 * bundle's language folders and reads it through Texts. Parsing is all or nothing: one fault
 * refuses the whole file, and loading then gives null just as for a missing table.
 */
#include "tavit/app/ui/BundleStringTable.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "LogsFixture.h"
#include "tavit/app/ui/UiTexts.h"

namespace tavit::app::ui {
namespace {

using Entries = std::map<std::string, std::string>;

TEST(BundleStringTable, ReadsEntriesCommentsAndEscapesAndRefusesABrokenFile) {
    const std::string text =
        "/* Button used to exit the installer/close the app */\n"
        "\"Close\" = \"Schlie\\U00dfen\";\n"
        "// a line comment\n"
        "\"\\u2713 Copied\"=\"\\u2713 Kopiert\" ;\n"
        "\"Say \\\"hi\\\"\" = \"Line\\nbreak \\uD83D\\uDE00\";\n"
        "\"Close\" = \"Schliessen\";\n";
    const auto entries = BundleStringTable::parse(text);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(*entries, (Entries{{"Close", "Schliessen"},
                                 {"\u2713 Copied", "\u2713 Kopiert"},
                                 {"Say \"hi\"", "Line\nbreak \U0001F600"}}));

    // The same in UTF-16, little endian with its byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("\"Go back\" = \"Zur\\u00fcck\";")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(BundleStringTable::parse(utf16), (Entries{{"Go back", "Zur\u00fcck"}}));

    // In order: no semicolon, no equals sign, an open comment, an unknown escape, half a surrogate
    // pair, too few hex digits, and a byte that is not UTF-8.
    for (const std::string broken :
         {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b\"; /* open", "\"a\" = \"\\q\";",
          "\"a\" = \"\\uD83D\";", "\"a\" = \"\\u12\";", "\"a\xFF\" = \"b\";"}) {
        EXPECT_FALSE(BundleStringTable::parse(broken).has_value()) << broken;
    }
    // A file with nothing but blanks and comments is valid and gives an empty table, not a
    // refusal.
    EXPECT_EQ(BundleStringTable::parse(" \n/* nothing */\n"), Entries{});
}

TEST(BundleStringTable, LoadsTheTableOfTheLanguageTheUserPrefers) {
    testing::LogFolders folders;
    const auto bundle = folders.saved() / "Tavit.app";
    const auto resources = bundle / "Contents" / "Resources";
    testing::LogFolders::write(resources / "de.lproj" / "Localizable.strings",
                               "\"Permission denied\" = \"Zugriff verweigert\";");
    testing::LogFolders::write(resources / "fr.lproj" / "Localizable.strings",
                               "\"Permission denied\" = broken");

    // de_CH.UTF-8 has no folder of its own and must fall back to de.lproj.
    const auto german =
        BundleStringTable::load(bundle, platform::system::LanguagePreferenceList({"de_CH.UTF-8"}));
    ASSERT_NE(german, nullptr);
    const Texts texts(german);
    EXPECT_EQ(texts(UiTexts::Check::permissionDeniedTitle), "Zugriff verweigert");
    // The German table has no entry for this text, so the English key is shown.
    EXPECT_EQ(texts(UiTexts::Buttons::close), "Close");

    // The French file exists but does not parse, which must give null and not a table with part of
    // its entries.
    EXPECT_EQ(BundleStringTable::load(bundle, platform::system::LanguagePreferenceList({"fr"})), nullptr);
    EXPECT_EQ(BundleStringTable::load(bundle, platform::system::LanguagePreferenceList({"ja", "C"})),
              nullptr);
    EXPECT_EQ(BundleStringTable::load(folders.saved() / "Missing.app",
                                      platform::system::LanguagePreferenceList({"de"})),
              nullptr);
}

}  // namespace
}  // namespace tavit::app::ui
