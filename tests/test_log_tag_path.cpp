// Tag paths: splitting, child lookup, walking and building paths, unique names.
#include "helpers.h"
#include "log/tag_path_internal.h"
#include "xml/document.h"

#include <gtest/gtest.h>

#include <limits>

namespace jotwick {
namespace {

using testing::U8;

TEST(SplitTag, CutsAtTheLastSlash) {
    struct Case {
        std::u16string_view tag, parent, leaf;
    };
    const Case cases[] = {
        {u"a/b/c", u"a/b", u"c"}, {u"c", u"", u"c"},      {u"a/", u"a", u""}, {u"/c", u"", u"c"},
        {u"", u"", u""},          {u"a//b", u"a/", u"b"}, {u"/", u"", u""},   {u"ä/ü", u"ä", u"ü"},
    };
    for (const Case& c : cases) {
        const tags::SplitTagResult result = tags::SplitTag(c.tag);
        EXPECT_EQ(U8(result.parentPath), U8(c.parent)) << U8(c.tag);
        EXPECT_EQ(U8(result.leafName), U8(c.leaf)) << U8(c.tag);
    }
}

TEST(SplitTag, ASlashBeyondPosition32767Overflows) {
    // The last "/" at position 32,767 still fits the 16-bit position.
    const std::u16string fits = std::u16string(32766, u'a') + u"/b";
    EXPECT_EQ(tags::SplitTag(fits).leafName, u"b");
    const std::u16string beyond = std::u16string(32767, u'a') + u"/b";
    EXPECT_PLATFORM_ERROR(tags::SplitTag(beyond), errors::kOverflow);
    // Without a slash nothing is located, however long the tag.
    EXPECT_EQ(tags::SplitTag(std::u16string(40000, u'a')).leafName.size(), 40000u);
}

// A small tree to walk: a section holding x, x, X, and p with a text and a child y.
class TagTree : public ::testing::Test {
protected:
    void SetUp() override {
        section = document.CreateElement(u"TEXT_SECTION");
        document.Root().AppendChild(section);
        firstX = Add(section, u"x");
        Add(section, u"x");
        Add(section, u"X");
        p = Add(section, u"p");
        p.AppendChild(document.CreateTextNode(u"some text"));
        y = Add(p, u"y");
    }
    xml::Node Add(xml::Node parent, std::u16string_view name) {
        xml::Node child = document.CreateElement(name);
        parent.AppendChild(child);
        return child;
    }

    xml::Document document;
    xml::Node section, firstX, p, y;
};

TEST_F(TagTree, FindChildElementTakesTheFirstExactMatchAndSkipsText) {
    EXPECT_EQ(tags::FindChildElement(section, u"x"), firstX);
    EXPECT_EQ(tags::FindChildElement(p, u"y"), y);
    EXPECT_FALSE(tags::FindChildElement(section, u"y")); // only direct children count
    EXPECT_FALSE(tags::FindChildElement(section, u"P"));
    EXPECT_FALSE(tags::FindChildElement(y, u"x")); // no children at all
    EXPECT_FALSE(tags::FindChildElement(xml::Node(), u"x"));
    EXPECT_EQ(tags::FindChildElement(section, u"X").TagName(), u"X");
}

TEST_F(TagTree, ResolvePathWithoutCreationFindsOrAnswersNone) {
    EXPECT_EQ(tags::ResolvePath(document, section, u"p/y", false), y);
    EXPECT_EQ(tags::ResolvePath(document, section, u"p/y/", false),
              y); // trailing "/" ends the walk
    EXPECT_EQ(tags::ResolvePath(document, section, u"", false), section);
    EXPECT_FALSE(tags::ResolvePath(document, xml::Node(), u"", false));
    EXPECT_FALSE(tags::ResolvePath(document, xml::Node(), u"p", false));
    for (std::u16string_view missing : {u"a/b", u"p/z", u"p//y", u"/p", u"y"}) {
        EXPECT_FALSE(tags::ResolvePath(document, section, missing, false)) << U8(missing);
    }
    EXPECT_EQ(section.ChildCount(), 4u); // nothing was created
}

TEST_F(TagTree, ResolvePathWithCreationBuildsTheMissingElements) {
    xml::Node b = tags::ResolvePath(document, section, u"a/b", true);
    ASSERT_TRUE(b);
    EXPECT_EQ(b.TagName(), u"b");
    xml::Node a = b.Parent();
    EXPECT_EQ(a.TagName(), u"a");
    EXPECT_EQ(a.Parent(), section);
    EXPECT_EQ(section.ChildAt(section.ChildCount() - 1), a); // appended last
    // An existing path is reused, not duplicated.
    EXPECT_EQ(tags::ResolvePath(document, section, u"a/b", true), b);
    EXPECT_EQ(section.ChildCount(), 5u);
}

TEST_F(TagTree, ResolvePathFailsOnBadPiecesButKeepsWhatItMade) {
    // An empty piece or an unacceptable name fails element creation.
    for (std::u16string_view path : {u"n1//b", u"n2/a b", u"n3/1a"}) {
        EXPECT_EQ(testing::CaughtError([&] {
                      tags::ResolvePath(document, section, path, true);
                  }).Number(),
                  errors::kXmlFailure)
            << U8(path);
        const std::u16string made = std::u16string(path.substr(0, 2));
        EXPECT_TRUE(tags::FindChildElement(section, made)) << U8(made);
    }
    // Appending to none fails with the missing-object error, after the name's check.
    EXPECT_PLATFORM_ERROR(tags::ResolvePath(document, xml::Node(), u"a", true),
                          errors::kObjectNotSet);
    EXPECT_EQ(testing::CaughtError([&] {
                  tags::ResolvePath(document, xml::Node(), u"a b", true);
              }).Number(),
              errors::kXmlFailure);
}

TEST_F(TagTree, ResolvePathOverflowsOnAPieceReachingBeyond32767) {
    const std::u16string longName(32767, u'q');
    EXPECT_PLATFORM_ERROR(tags::ResolvePath(document, section, longName + u"/z", true),
                          errors::kOverflow);
    EXPECT_FALSE(tags::FindChildElement(section, longName)); // failed before creating anything
    // A long last piece is not followed by a "/", so nothing is located.
    EXPECT_TRUE(tags::ResolvePath(document, section, u"p/" + longName, true));
}

TEST_F(TagTree, MakeUniqueTagAccumulatesSuffixes) {
    EXPECT_EQ(tags::MakeUniqueTag(section, u"z"), u"z");
    Add(section, u"w");
    EXPECT_EQ(tags::MakeUniqueTag(section, u"w"), u"w.1");
    Add(section, u"w.1");
    EXPECT_EQ(tags::MakeUniqueTag(section, u"w"), u"w.1.2");
    // x exists twice but x.1 does not.
    EXPECT_EQ(tags::MakeUniqueTag(section, u"x"), u"x.1");
    EXPECT_EQ(tags::MakeUniqueTag(xml::Node(), u"x"), u"x");
    // Only the children of the parent count.
    EXPECT_EQ(tags::MakeUniqueTag(p, u"x"), u"x");
    // The 16-bit counter would overflow after x.1.2...32767 exist; that needs
    // names of about 160 KB each, so the limit is left to reasoning.
}

TEST_F(TagTree, HintedUniqueNamesMatchAFreshSearch) {
    // Long chains under two parents, with names made by hand in between.
    tags::UniqueTagHints hints;
    xml::Node parents[] = {section, p};
    for (int i = 0; i < 40; ++i) {
        xml::Node parent = parents[i % 2];
        if (i == 20) Add(p, tags::MakeUniqueTag(p, u"n") + u".99");    // not on the chain
        if (i == 25) Add(section, tags::MakeUniqueTag(section, u"n")); // the next link, by hand
        const std::u16string expected = tags::MakeUniqueTag(parent, u"n");
        ASSERT_EQ(U8(tags::MakeUniqueTag(parent, u"n", hints)), U8(expected)) << i;
        // Every other answer is left unused, as a failed store leaves it.
        if (i % 4 != 3) Add(parent, expected);
    }
    EXPECT_EQ(tags::MakeUniqueTag(xml::Node(), u"n", hints), u"n");
}

TEST_F(TagTree, NextChildNameWalksEveryChildThenAnswersEmpty) {
    std::int32_t position = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i)
        names.push_back(U8(tags::NextChildName(p, position)));
    EXPECT_EQ(names, (std::vector<std::string>{"#text", "y", "", "", "", ""}));
    EXPECT_EQ(position, 6);

    EXPECT_PLATFORM_ERROR(tags::NextChildName(xml::Node(), position), errors::kObjectNotSet);

    position = std::numeric_limits<std::int32_t>::max() - 1;
    EXPECT_EQ(tags::NextChildName(section, position), u"");
    EXPECT_EQ(position, std::numeric_limits<std::int32_t>::max());
    EXPECT_PLATFORM_ERROR(tags::NextChildName(section, position), errors::kOverflow);
    EXPECT_EQ(position, std::numeric_limits<std::int32_t>::max());
}

} // namespace
} // namespace jotwick
