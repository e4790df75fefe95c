/*
 * Exercises ItemDictionary, which maps text keys to values of five kinds: text, map, list, set and
 * list of maps. Dictionaries are made either from initializer lists or through the Builder, whose
 * begin and end calls must be paired around nested values before finish hands over the result. The
 * tests then read values back by kind, search small and larger key sets, settle repeated keys, and
 * check that copies, moves and later builder use leave other dictionaries as they were.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tavit/common/appcast/AppcastValue.h"

namespace tavit::common::appcast {
namespace {

using Kind = AppcastValueKind;

// Shared by several tests, so it must stay unchanged; a test that edits it works on a copy. The
// values hold the awkward cases: a list with a repeated "b", a set given out of order, an empty
// map between two filled ones, and an empty text, which must differ from a missing key.
const ItemDictionary kEveryKind{
    {"title", "Tavit 2.0"},
    {"enclosure", StringMap{{"url", "https://h/a.zip"}, {"length", "5"}}},
    {"sparkle:tags", StringList{"b", "a", "b"}},
    {"sparkle:informationalUpdate", StringSet{"<2.0", "1.0"}},
    {"sparkle:deltas", MapList{{{"url", "d1"}, {"sparkle:deltaFrom", "1"}}, {}, {{"url", "d2"}}}},
    {"empty", ""},
};

TEST(ItemDictionaryTest, EveryKindReadsBackAsItWasGivenAndAsNoOtherKind) {
    const ItemDictionary& d = kEveryKind;
    EXPECT_EQ(d.size(), 6u);
    EXPECT_EQ(std::get<std::string>(d.at("title")), "Tavit 2.0");
    EXPECT_EQ(std::get<StringMap>(d.at("enclosure")),
              (StringMap{{"url", "https://h/a.zip"}, {"length", "5"}}));
    EXPECT_EQ(std::get<StringList>(d.at("sparkle:tags")), (StringList{"b", "a", "b"}));
    EXPECT_EQ(std::get<StringSet>(d.at("sparkle:informationalUpdate")), (StringSet{"1.0", "<2.0"}));
    EXPECT_EQ(std::get<MapList>(d.at("sparkle:deltas")),
              (MapList{{{"url", "d1"}, {"sparkle:deltaFrom", "1"}}, {}, {{"url", "d2"}}}));
    EXPECT_EQ(d.text("empty"), "");
    // A missing key makes at() throw, while the typed readers below answer it with an empty
    // optional. They answer a key of another kind in the same way, so a caller cannot tell the two
    // cases apart from the result alone.
    EXPECT_THROW(static_cast<void>(d.at("link")), std::out_of_range);

    // Each key read as its own kind, and as nothing when asked for another.
    EXPECT_EQ(d.text("title"), "Tavit 2.0");
    EXPECT_FALSE(d.map("title").has_value());
    EXPECT_FALSE(d.text("enclosure").has_value());
    // Lists and sets both hold plain strings, yet neither may be read as the other.
    EXPECT_FALSE(d.list("sparkle:informationalUpdate").has_value());
    EXPECT_FALSE(d.set("sparkle:tags").has_value());
    EXPECT_FALSE(d.maps("enclosure").has_value());
    EXPECT_FALSE(d.text("link").has_value());

    const auto enclosure = d.map("enclosure");
    ASSERT_TRUE(enclosure.has_value());
    EXPECT_EQ(enclosure->find("url"), "https://h/a.zip");
    EXPECT_FALSE(enclosure->find("type").has_value());
    EXPECT_EQ(enclosure->at("length"), "5");
    EXPECT_THROW(static_cast<void>(enclosure->at("type")), std::out_of_range);
    // Map equality ignores the order in which pairs were given, but one differing value or one
    // missing pair breaks it.
    EXPECT_TRUE(*enclosure == (StringMap{{"length", "5"}, {"url", "https://h/a.zip"}}));
    EXPECT_FALSE(*enclosure == (StringMap{{"length", "5"}, {"url", "https://h/b.zip"}}));
    EXPECT_FALSE(*enclosure == (StringMap{{"url", "https://h/a.zip"}}));

    const auto tags = d.list("sparkle:tags");
    ASSERT_TRUE(tags.has_value());
    ASSERT_EQ(tags->size(), 3u);
    EXPECT_EQ((*tags)[1], "a");
    EXPECT_TRUE(tags->contains("b"));
    EXPECT_FALSE(tags->contains("c"));

    const auto deltas = d.maps("sparkle:deltas");
    ASSERT_TRUE(deltas.has_value());
    ASSERT_EQ(deltas->size(), 3u);
    EXPECT_EQ((*deltas)[0].find("sparkle:deltaFrom"), "1");
    EXPECT_TRUE((*deltas)[1].empty());
    EXPECT_EQ((*deltas)[2].find("url"), "d2");

    // Listed by key (the shorter first), whatever the order given.
    std::vector<std::string> keys;
    // Keys of equal length fall back to alphabetical order: "empty" and "title" both have five
    // characters, and "empty" comes first although it was given last.
    for (std::size_t i = 0; i < d.entries().size(); ++i) {
        keys.emplace_back(d.entries().key(i));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"empty", "title", "enclosure", "sparkle:tags", "sparkle:deltas",
                                              "sparkle:informationalUpdate"}));
}

// Every key listed is found, and no other, among a value's few keys and among many.
TEST(ItemDictionaryTest, FindsEveryKeyListedAndNoOtherInValuesOfFewAndOfManyKeys) {
    // The same checks run at each size, including the neighbours 16 and 17, so a lookup that
    // behaves differently on either side of that step is covered.
    for (const std::size_t count : {std::size_t{3}, std::size_t{16}, std::size_t{17}, std::size_t{60}}) {
        ItemDictionary::Builder builder;
        builder.begin("map", Kind::map);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) {
            // Keys of a few lengths, many of each, written in no order.
            keys.push_back(std::string(1 + (i * 7) % 5, static_cast<char>('a' + (i * 11) % 26)) +
                           std::to_string(i));
            builder.pair(keys.back(), "v" + std::to_string(i));
        }
        builder.end();
        // The same keys are used at the top level and inside the map, but with "t" values here and
        // "v" values there, so a lookup that mixed up the two levels would return the wrong text.
        // These calls must follow end(), which closes the map.
        for (std::size_t i = 0; i < count; ++i) {
            builder.text(keys[i], "t" + std::to_string(i));
        }
        const ItemDictionary dictionary = builder.finish();
        const auto map = dictionary.map("map");
        ASSERT_TRUE(map.has_value());
        ASSERT_EQ(map->size(), count);
        // The extra entry is the key "map" itself.
        ASSERT_EQ(dictionary.size(), count + 1);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(map->find(keys[i]), "v" + std::to_string(i)) << count << " " << keys[i];
            EXPECT_EQ(dictionary.text(keys[i]), "t" + std::to_string(i)) << count << " " << keys[i];
            EXPECT_FALSE(map->find(keys[i] + "x").has_value());
            // The number at the end of a key belongs to one i alone, so a key short of its first
            // letter can never equal another key. For i = 1 the key is "lll1", and "ll1" must not
            // be found.
            EXPECT_FALSE(map->find(keys[i].substr(1)).has_value());
            EXPECT_FALSE(dictionary.text("~" + keys[i]).has_value());
        }
        EXPECT_FALSE(map->find("").has_value());
    }
}

// The two levels settle repeats in opposite ways: a later top-level entry is dropped, while a
// later pair inside a map replaces the earlier one. Code that relies on which enclosure url wins
// depends on this difference.
TEST(ItemDictionaryTest, EqualKeysKeepTheFirstAtTheTopAndTheLastInAMap) {
    const ItemDictionary given{{"a", "first"}, {"b", "x"}, {"a", "second"}};
    EXPECT_EQ(given.size(), 2u);
    EXPECT_EQ(given.text("a"), "first");

    ItemDictionary::Builder builder;
    builder.text("z", "1");
    builder.begin("enclosure", Kind::map);
    builder.pair("url", "early");
    builder.pair("length", "3");
    builder.pair("url", "late");
    builder.end();
    builder.begin("versions", Kind::set);
    // The repeated "2" is given on purpose: four items go in and three remain in the set.
    for (const char* version : {"2", "1", "2", "<3"}) {
        builder.item(version);
    }
    builder.end();
    builder.text("z", "2");
    const ItemDictionary built = builder.finish();
    EXPECT_EQ(built.text("z"), "1");
    EXPECT_TRUE(*built.map("enclosure") == (StringMap{{"length", "3"}, {"url", "late"}}));
    EXPECT_EQ(std::get<StringSet>(built.at("versions")), (StringSet{"1", "2", "<3"}));

    // The builder starts again from nothing, its texts no longer in the way.
    builder.text("only", "one");
    const ItemDictionary next = builder.finish();
    EXPECT_EQ(next, (ItemDictionary{{"only", "one"}}));
    // The finish call above has already taken the one entry, so finishing again without adding
    // anything yields an empty dictionary.
    EXPECT_TRUE(builder.finish().empty());
    // The earlier result still reads correctly after the builder has been filled and finished
    // again, so it does not depend on what the builder holds now.
    EXPECT_EQ(built.text("z"), "1");

    // A nested value that was begun but not ended makes finish throw instead of returning a
    // partial dictionary.
    builder.begin("open", Kind::list);
    EXPECT_THROW(static_cast<void>(builder.finish()), std::logic_error);
}

TEST(ItemDictionaryTest, ChangesCopiesAndEquality) {
    ItemDictionary changed = kEveryKind;
    EXPECT_EQ(changed, kEveryKind);
    changed.insert_or_assign("title", std::string("Other"));
    EXPECT_NE(changed, kEveryKind);
    EXPECT_EQ(changed.text("title"), "Other");
    // The copy was changed, and the dictionary it was copied from must not notice.
    EXPECT_EQ(kEveryKind.text("title"), "Tavit 2.0");
    EXPECT_EQ(changed.map("enclosure")->find("url"), "https://h/a.zip");

    // try_emplace reports false and keeps the present value, where insert_or_assign would have
    // replaced it.
    EXPECT_FALSE(changed.try_emplace("title", std::string("Third")));
    EXPECT_EQ(changed.text("title"), "Other");
    EXPECT_TRUE(changed.try_emplace("link", std::string("https://h/")));
    // Assigning may also change the kind of an entry; the old map is then gone and the key reads
    // as a list.
    changed.insert_or_assign("enclosure", StringList{"now a list"});
    EXPECT_FALSE(changed.map("enclosure").has_value());
    EXPECT_EQ(changed.list("enclosure")->size(), 1u);
    changed.erase("sparkle:deltas");
    changed.erase("not there");
    EXPECT_FALSE(changed.contains("sparkle:deltas"));
    // Six entries at the start, plus "link", minus "sparkle:deltas". Erasing an unknown key
    // changes nothing, and replacing a value does not add an entry.
    EXPECT_EQ(changed.size(), 6u);

    // Equal only with the same keys, kinds and values.
    EXPECT_NE((ItemDictionary{{"a", "1"}}), (ItemDictionary{{"a", StringList{"1"}}}));
    // Order counts in a list but not in a set, as the next line shows with the same two strings.
    EXPECT_NE((ItemDictionary{{"a", StringList{"1", "2"}}}), (ItemDictionary{{"a", StringList{"2", "1"}}}));
    EXPECT_EQ((ItemDictionary{{"a", StringSet{"1", "2"}}}), (ItemDictionary{{"a", StringSet{"2", "1"}}}));
    EXPECT_NE((ItemDictionary{{"a", StringMap{{"k", "v"}}}}), (ItemDictionary{{"a", StringMap{{"v", "k"}}}}));
    EXPECT_EQ(ItemDictionary(), ItemDictionary{});

    ItemDictionary moved = std::move(changed);
    EXPECT_EQ(moved.text("link"), "https://h/");
    // A moved-from dictionary is promised to be empty, which is more than the valid but
    // unspecified state that standard library types generally give.
    EXPECT_TRUE(changed.empty());  // NOLINT(bugprone-use-after-move): left empty
    ItemDictionary assigned;
    assigned = moved;
    EXPECT_EQ(assigned, moved);
}

}  // namespace
}  // namespace tavit::common::appcast
