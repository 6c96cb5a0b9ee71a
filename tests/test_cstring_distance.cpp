// CString's comparisons: ToCharList, GetCharEditDistance, GetWordEditDistance.
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

struct Case {
    std::u16string_view source, target;
    std::string counts, operations;
};

} // namespace

TEST(ToCharList, GivesOneNewStringPerCodeUnit) {
    Ref<CString> text = NewCString(u"abc");
    Ref<CList> list = text->ToCharList();
    ASSERT_EQ(list->GetNumItems(), 3);
    // The list's text joins the items with CR LF, which checks their order in one comparison.
    EXPECT_EQ(U8(list->ToStr()), "a\r\nb\r\nc");
    EXPECT_FALSE(list->GetItem(1) == list->GetItem(2));
    EXPECT_EQ(U8(TypeNameOf(list->GetItem(1))), "CString");

    EXPECT_EQ(NewCString(u"")->ToCharList()->GetNumItems(), 0);

    // A character above U+FFFF is two code units, two items.
    Ref<CList> pair = NewCString(u"\U0001F600")->ToCharList();
    ASSERT_EQ(pair->GetNumItems(), 2);
    EXPECT_EQ(RefCast<CString>(pair->GetItem(1))->m_value, std::u16string(1, u'\xD83D'));
    EXPECT_EQ(RefCast<CString>(pair->GetItem(2))->m_value, std::u16string(1, u'\xDE00'));
}

// "sunday" to "saturday" reads: keep s, insert a and t, keep u, change n to r, keep d, a, y; three
// edits. In the last row U+1F600 and U+1F601 share their first unit D83D, so only the second unit
// counts as changed.
TEST(GetCharEditDistance, CountsCharacterEdits) {
    const Case cases[] = {
        {u"abc", u"abc", "E:0, M:0, I:0, D:0", "..."},
        {u"", u"", "E:0, M:0, I:0, D:0", ""},
        {u"ab", u"ac", "E:1, M:1, I:0, D:0", ".M"},
        {u"abc", u"ABC", "E:3, M:3, I:0, D:0", "MMM"},
        {u"abc", u"", "E:3, M:0, I:0, D:3", "DDD"},
        {u"", u"ab", "E:2, M:0, I:2, D:0", "II"},
        {u"aba", u"bab", "E:2, M:0, I:1, D:1", "I..D"},
        {u"sunday", u"saturday", "E:3, M:1, I:2, D:0", ".II.M..."},
        {u"x\U0001F600", u"x\U0001F601", "E:1, M:1, I:0, D:0", "..M"},
    };
    for (const Case& c : cases) {
        Ref<CString> source = NewCString(c.source);
        Ref<CEditDistance> record = source->GetCharEditDistance(c.target);
        EXPECT_EQ(U8(record->ToStr()), c.counts) << U8(c.source) << " / " << U8(c.target);
        EXPECT_EQ(U8(record->GetOperations()->m_value), c.operations) << U8(c.source);
        EXPECT_EQ(source->m_value, c.source);
        // A repeated call must give a new record, so a caller holding one never sees it altered
        // through another.
        EXPECT_FALSE(source->GetCharEditDistance(c.target) == record);
    }
}

// The texts are compared without building the character lists; the record
// must be the one Calculate makes of them.
TEST(GetCharEditDistance, MatchesCalculateOverTheCharacterLists) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::u16string a;
        std::u16string b;
        const auto length = std::uniform_int_distribution<int>(0, 120)(random);
        for (int k = 0; k < length; ++k) {
            // With only three letters there are often several equally short ways to edit one text
            // into the other, so comparing the operations also checks that both routes settle ties
            // alike.
            a.push_back(static_cast<char16_t>(u'a' + random() % 3));
            // The second text is a damaged copy: about one unit in eight is dropped, and about one
            // in ten of the rest becomes z, which the first text never contains.
            if (random() % 8 != 0) b.push_back(random() % 10 == 0 ? u'z' : a.back());
        }
        Ref<CString> source = NewCString(a);
        Ref<CEditDistance> calculated = MakeRef<CEditDistance>();
        calculated->Calculate(source->ToCharList(), NewCString(b)->ToCharList());
        Ref<CEditDistance> record = source->GetCharEditDistance(b);
        ASSERT_EQ(U8(record->ToStr()), U8(calculated->ToStr())) << U8(a) << " / " << U8(b);
        ASSERT_EQ(U8(record->GetOperations()->m_value), U8(calculated->GetOperations()->m_value));
    }
}

// Words are what lies between runs of white space, so its kind and amount do not count: "a b"
// equals "a\tb\r\n", and a lone blank has no words. Case does count.
TEST(GetWordEditDistance, CountsWordEdits) {
    const Case cases[] = {
        {u"the cat sat", u"the dog sat", "E:1, M:1, I:0, D:0", ".M."},
        {u"one two", u"two", "E:1, M:0, I:0, D:1", "D."},
        {u"the cat", u"the  cat", "E:0, M:0, I:0, D:0", ".."},
        {u"a b", u"a\tb\r\n", "E:0, M:0, I:0, D:0", ".."},
        {u"", u" ", "E:0, M:0, I:0, D:0", ""},
        {u"The cat", u"the cat", "E:1, M:1, I:0, D:0", "M."},
        {u"", u"a b", "E:2, M:0, I:2, D:0", "II"},
        {u" x y z ", u"x z", "E:1, M:0, I:0, D:1", ".D."},
    };
    for (const Case& c : cases) {
        Ref<CString> source = NewCString(c.source);
        Ref<CEditDistance> record = source->GetWordEditDistance(c.target);
        EXPECT_EQ(U8(record->ToStr()), c.counts) << U8(c.source) << " / " << U8(c.target);
        EXPECT_EQ(U8(record->GetOperations()->m_value), c.operations) << U8(c.source);
        EXPECT_EQ(source->m_value, c.source);
    }
}

// Identical texts give a zero record without operations, so asking for them traps. This differs
// from texts that merely have the same words: "the cat" against "the  cat" also counts zero edits
// but answers "..". GetCharEditDistance gives "..." even for identical texts, so callers cannot
// treat the two methods alike here.
TEST(GetWordEditDistance, EqualTextsGiveNoOperations) {
    for (const std::u16string_view text : {u"the cat sat", u"", u"  "}) {
        Ref<CString> source = NewCString(text);
        Ref<CEditDistance> record = source->GetWordEditDistance(text);
        EXPECT_EQ(U8(record->ToStr()), "E:0, M:0, I:0, D:0");
        EXPECT_TRAP(record->GetOperations(), u"Edit operations have not been calculated");
        EXPECT_FALSE(source->GetWordEditDistance(text) == record);
    }
}
