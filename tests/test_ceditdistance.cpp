// CEditDistance: the record, its text form, sums, and Calculate.
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/clong.h"
#include "support/cstring.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

using namespace jotwick;
using jotwick::testing::U8;

namespace {

// Builds edit-distance records by hand, by parsing and by Calculate, and checks their counts,
// their operations string and the exact errors. Much of it pins down what a record holds after a
// failure, because some calls store values before they check them, while others leave the record
// as it was. Calculate is fed from two kinds of lists: Letters, whose items are compared through
// their Equals member, and Strings, whose items are CString objects. Letter keeps its call log and
// its failure switch in static members, so a test that uses them has to clear or reset them
// itself.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The counts go in the order edits, modify, insert, delete. Initialize runs its checks here, so a
// bad set of counts raises out of this helper, and the tests wrap the call to Record itself when
// they expect that.
Ref<CEditDistance> Record(std::int32_t e, std::int32_t m, std::int32_t i, std::int32_t d,
                          const Ref<CString>& operations = {}) {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    record->Initialize(e, m, i, d, operations);
    return record;
}

std::string Counts(const Ref<CEditDistance>& record) { return U8(record->ToStr()); }

// A one-character item compared by name; it logs each Equals call.
class Letter final : public Object {
public:
    // Shared by all letters and added to until a test clears it, so a test that reads it must
    // clear it first.
    static inline std::string calls;
    // The letter whose Equals raises an error; 0 stands for none, as no letter is made from that
    // character.
    static inline char failOn = 0;

    explicit Letter(char c) : m_char(c) {}
    std::u16string_view TypeName() const noexcept override { return u"Letter"; }
    std::span<const Member> Members() const noexcept override {
        // Listing Equals here is what lets it be found by name; the 1 is its number of arguments.
        static constexpr std::array members{MethodMember<&Letter::Equals>(u"Equals", 1)};
        return members;
    }
    bool Equals(const Ref<Letter>& other) const {
        const char theirs = Deref(other).m_char;
        // Logged before the possible failure, with the letter that was asked first and its
        // argument second, so "ab " means that a was asked about b.
        calls += {m_char, theirs, ' '};
        // Depends on the letter asked, not on the argument: with 'b' set, the pair "ab" still
        // passes and "ba" raises.
        if (m_char == failOn) errors::Raise(errors::kOverflow);
        return theirs == m_char;
    }

private:
    char m_char;
};

Ref<CList> Letters(std::string_view text) {
    Ref<CList> list = MakeRef<CList>();
    for (const char c : text)
        list->AddItem(MakeRef<Letter>(c));
    return list;
}

// Holds nothing but CString items, which Calculate can compare as texts; one item of another type
// in the list makes it compare by name.
Ref<CList> Strings(std::string_view text) {
    Ref<CList> list = MakeRef<CList>();
    for (const char c : text)
        list->AddItem(NewCString(std::u16string(1, char16_t(c))));
    return list;
}

} // namespace

TEST(CEditDistance, NewRecordIsZeroWithoutOperations) {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    EXPECT_EQ(Counts(record), "E:0, M:0, I:0, D:0");
    EXPECT_NO_THROW(record->Check());
    // Operations that were not calculated are an error to ask for, which keeps them apart from the
    // empty string that two empty lists give.
    EXPECT_TRAP(record->GetOperations(), u"Edit operations have not been calculated");
    EXPECT_EQ(U8(record->TypeName()), "CEditDistance");
}

TEST(CEditDistance, InitializeChecksTheSumAndKeepsTheNewCounts) {
    EXPECT_EQ(Counts(Record(3, 1, 1, 1)), "E:3, M:1, I:1, D:1");
    EXPECT_EQ(Counts(Record(-2, -1, 0, -1)), "E:-2, M:-1, I:0, D:-1");

    Ref<CEditDistance> record = Record(1, 1, 0, 0, NewCString(u"M"));
    // The counts are stored before the sum is checked: 1 + 1 + 2 is 4, not 3, yet the record keeps
    // the new values. Callers that catch this error hold an inconsistent record.
    EXPECT_TRAP(record->Initialize(3, 1, 1, 2),
                u"CEditDistance check failed: Edits <> Modify + Insert + Delete\r\nE:3, M:1, "
                u"I:1, D:2");
    EXPECT_EQ(Counts(record), "E:3, M:1, I:1, D:2");
    EXPECT_EQ(U8(record->GetOperations()->m_value), "M"); // the earlier string stays

    // A sum beyond the 32-bit range is an overflow, not a failed check.
    EXPECT_PLATFORM_ERROR(Record(0, kMax, 1, 0), errors::kOverflow);
}

TEST(CEditDistance, InitializeChecksTheCountsAgainstTheStringItStores) {
    // The string given is the one compared, not the one it replaces.
    Ref<CEditDistance> record = Record(0, 0, 0, 0, NewCString(u".."));
    Ref<CString> replacement = NewCString(u".M");
    // Checked against the old "..", one modification would fail; the record passes only because
    // ".M" is the string compared. The next check asks for the same object, not an equal text.
    record->Initialize(1, 1, 0, 0, replacement);
    EXPECT_TRUE(record->GetOperations() == replacement);

    Ref<CEditDistance> fresh = MakeRef<CEditDistance>();
    EXPECT_TRAP(fresh->Initialize(0, 0, 0, 0, NewCString(u"ID")),
                u"CEditDistance check failed: numInsert does not agree with operations string");
    EXPECT_TRAP(fresh->GetOperations(), u"Edit operations have not been calculated");
}

TEST(CEditDistance, CheckComparesEachCountWithTheOperations) {
    struct Case {
        std::int32_t e, m, i, d;
        std::u16string stored, changed;
        std::u16string_view message;
    };
    // Each stored string agrees with its counts and the changed one does not. "MD" in place of
    // "MI" breaks both the insert and the delete count, and the message shows that insert is
    // compared before delete.
    const Case cases[] = {
        {1, 1, 0, 0, u".M", u"..",
         u"CEditDistance check failed: numModify does not agree with operations string"},
        {2, 1, 1, 0, u"MI", u"MD",
         u"CEditDistance check failed: numInsert does not agree with operations string"},
        {2, 1, 0, 1, u"MD", u"M",
         u"CEditDistance check failed: numDelete does not agree with operations string"},
    };
    for (const Case& c : cases) {
        Ref<CString> operations = NewCString(c.stored);
        Ref<CEditDistance> record = Record(c.e, c.m, c.i, c.d, operations);
        EXPECT_NO_THROW(record->Check());
        operations->m_value = c.changed; // the record holds this very object
        EXPECT_TRAP(record->Check(), c.message);
    }
    // Other characters, the length and the order play no part.
    EXPECT_NO_THROW(Record(2, 1, 1, 0, NewCString(u"xIyM??"))->Check());
}

TEST(CEditDistance, CloneAndEqualsShareOperationsAndIgnoreThem) {
    Ref<CEditDistance> calculated = MakeRef<CEditDistance>();
    calculated->Calculate(Strings("ab"), Strings("ac"));
    Ref<CEditDistance> clone = calculated->Clone();
    EXPECT_FALSE(clone == calculated);
    // Both records refer to one CString object, so a change made to its text through one of them
    // shows in the other.
    EXPECT_TRUE(clone->GetOperations() == calculated->GetOperations());
    EXPECT_EQ(Counts(clone), "E:1, M:1, I:0, D:0");

    // The argument has no operations and is still equal. The next one has the same number of edits
    // but counts an insertion instead of a modification, which is enough to differ.
    EXPECT_TRUE(calculated->Equals(Record(1, 1, 0, 0)));
    EXPECT_FALSE(calculated->Equals(Record(1, 0, 1, 0)));
    EXPECT_PLATFORM_ERROR(calculated->Equals({}), errors::kObjectNotSet);
}

TEST(CEditDistance, ParseStrReadsTheTextForm) {
    struct Case {
        std::u16string_view text;
        std::string counts;
    };
    const Case cases[] = {
        {u"E:3, M:1, I:1, D:1", "E:3, M:1, I:1, D:1"},
        {u"E: 3 , M:1, I:1, D: 1 ", "E:3, M:1, I:1, D:1"},
        {u"M:2, I:0, E:2, D:0", "E:2, M:2, I:0, D:0"}, // markers out of order
        {u"E:-2, M:-1, I:0, D:-1", "E:-2, M:-1, I:0, D:-1"},
    };
    for (const Case& c : cases) {
        Ref<CEditDistance> record = MakeRef<CEditDistance>();
        record->ParseStr(NewCString(c.text));
        EXPECT_EQ(Counts(record), c.counts) << U8(c.text);
    }
    // What ToStr writes reads back.
    Ref<CEditDistance> copy = MakeRef<CEditDistance>();
    copy->ParseStr(NewCString(Record(7, 2, 3, 2)->ToStr()));
    EXPECT_EQ(Counts(copy), "E:7, M:2, I:3, D:2");
}

TEST(CEditDistance, ParseStrWrapsEveryFailureAndKeepsWhatItRead) {
    // The message is this prefix, the whole text given, a line break and then the message of the
    // failure underneath.
    const std::u16string prefix = u"Cannot initialize CEditDistance by parsing the string: ";
    struct Case {
        std::u16string_view text;
        std::u16string cause;
        std::string counts; // of a record that held E:9, M:9, I:0, D:0
    };
    // The counts are read in the order E, M, I, D and stored one by one. "E:3" has no comma to end
    // its number, so nothing is stored. Without "I:" the third text stores E and M and stops, and
    // its D:1 is not reached. The first text is read in full and fails only in the check.
    const Case cases[] = {
        {u"E:3, M:1, I:1, D:2",
         u"CEditDistance check failed: Edits <> Modify + Insert + Delete\r\nE:3, M:1, I:1, D:2",
         "E:3, M:1, I:1, D:2"},
        {u"E:3", u"String: \r\n3\r\n does not contain: ,", "E:9, M:9, I:0, D:0"},
        {u"E:3, M:1, D:1", u"String: \r\nE:3, M:1, D:1\r\n does not contain: I:",
         "E:3, M:1, I:0, D:0"},
    };
    for (const Case& c : cases) {
        Ref<CEditDistance> record = Record(9, 9, 0, 0);
        EXPECT_TRAP(record->ParseStr(NewCString(c.text)),
                    prefix + std::u16string(c.text) + u"\r\n" + c.cause);
        EXPECT_EQ(Counts(record), c.counts) << U8(c.text);
    }

    // A piece that is not a number: the conversion's own message follows.
    Ref<CEditDistance> record = Record(9, 9, 0, 0);
    const Error error =
        jotwick::testing::CaughtError([&] { record->ParseStr(NewCString(u"E:1, M:x, I:0, D:0")); });
    EXPECT_EQ(error.Number(), errors::kTrapError);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the wording of the conversion error open.
    EXPECT_EQ(U8(error.Description()).rfind(U8(prefix + u"E:1, M:x, I:0, D:0\r\n"), 0), 0u)
        << U8(error.Description());
    // E was stored before M failed to convert, so the record now says 1 edit and 9 modifications.
    EXPECT_EQ(Counts(record), "E:1, M:9, I:0, D:0");

    // The parsed counts are checked against the operations the record holds.
    Ref<CEditDistance> calculated = MakeRef<CEditDistance>();
    calculated->Calculate(Strings("ab"), Strings("ac"));
    // The sum is right, 1 = 0 + 1 + 0, but the operations are still ".M" from Calculate, which
    // holds one M where the new count says 0.
    EXPECT_TRAP(calculated->ParseStr(NewCString(u"E:1, M:0, I:1, D:0")),
                prefix + u"E:1, M:0, I:1, D:0\r\n" +
                    u"CEditDistance check failed: numModify does not agree with operations string");
    EXPECT_EQ(U8(calculated->GetOperations()->m_value), ".M");
}

TEST(CEditDistance, AddAndSubtractCountsAndDropTheOperations) {
    Ref<CEditDistance> sum = MakeRef<CEditDistance>();
    sum->Calculate(Strings("abc"), Strings("xbcd")); // E:2, M:1, I:1, D:0 with operations
    // The counts are added one by one: 2 + 2, 1 + 0, 1 + 1 and 0 + 1. The operations described the
    // first alignment alone and would no longer agree with the sums, so they go.
    sum->Add(Record(2, 0, 1, 1));
    EXPECT_EQ(Counts(sum), "E:4, M:1, I:2, D:1");
    EXPECT_TRAP(sum->GetOperations(), u"Edit operations have not been calculated");

    Ref<CEditDistance> difference = Record(1, 0, 1, 0);
    // Negative counts are valid as long as the sum holds: -2 = -1 + 0 - 1.
    difference->Subtract(Record(3, 1, 1, 1));
    EXPECT_EQ(Counts(difference), "E:-2, M:-1, I:0, D:-1");
    EXPECT_NO_THROW(difference->Check());

    Ref<CEditDistance> doubled = Record(3, 1, 1, 1);
    // Receiver and argument are the same record, so each count must be read before its own sum is
    // written, and then doubles exactly once.
    doubled->Add(doubled);
    EXPECT_EQ(Counts(doubled), "E:6, M:2, I:2, D:2");
}

TEST(CEditDistance, AddAndSubtractFailWithoutLosingWhatTheyHad) {
    // An inconsistent record, left so by a failed ParseStr, is refused whole.
    Ref<CEditDistance> broken = MakeRef<CEditDistance>();
    EXPECT_ANY_THROW(broken->ParseStr(NewCString(u"E:3, M:1, I:1, D:2")));
    Ref<CEditDistance> receiver = MakeRef<CEditDistance>();
    receiver->Calculate(Strings("ab"), Strings("ac"));
    // The argument is checked before the receiver is touched, which is why the counts and
    // operations below are still those of the calculation.
    EXPECT_TRAP(receiver->Add(broken),
                u"CEditDistance check failed: Edits <> Modify + Insert + Delete\r\nE:3, M:1, I:1, "
                u"D:2");
    EXPECT_TRAP(receiver->Subtract(broken),
                u"CEditDistance check failed: Edits <> Modify + Insert + Delete\r\nE:3, M:1, I:1, "
                u"D:2");
    EXPECT_EQ(Counts(receiver), "E:1, M:1, I:0, D:0");
    EXPECT_EQ(U8(receiver->GetOperations()->m_value), ".M");

    // Overflow on the first count: nothing changes, operations included.
    EXPECT_PLATFORM_ERROR(receiver->Add(Record(kMax, kMax, 0, 0)), errors::kOverflow);
    EXPECT_EQ(Counts(receiver), "E:1, M:1, I:0, D:0");
    EXPECT_EQ(U8(receiver->GetOperations()->m_value), ".M");

    // Overflow on a later count: the counts before it are kept.
    Ref<CEditDistance> large = Record(kMax, 0, kMax, 0);
    EXPECT_PLATFORM_ERROR(large->Add(Record(-1, 0, 1, -2)), errors::kOverflow);
    EXPECT_EQ(Counts(large), "E:2147483646, M:0, I:2147483647, D:0");
    Ref<CEditDistance> small = Record(-kMax, 0, 0, -kMax);
    EXPECT_PLATFORM_ERROR(small->Subtract(Record(0, 0, -2, 2)), errors::kOverflow);
    EXPECT_EQ(Counts(small), "E:-2147483647, M:0, I:2, D:-2147483647");

    EXPECT_PLATFORM_ERROR(receiver->Add({}), errors::kObjectNotSet);
}

TEST(CEditDistance, MembersAreCallableByNameInInterfaceOrder) {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    std::vector<std::string> names;
    for (const Member& member : record->Members()) {
        names.push_back(U8(member.name));
        EXPECT_NE(member.dispatchId, 0) << U8(member.name); // no default member
    }
    // The whole list is compared, order included, so a member that is added, renamed or moved has
    // to be changed here too.
    const std::vector<std::string> expected{
        "Initialize",   "Clone",        "Equals",        "Check",      "ToStr",
        "ParseStr",     "Add",          "Subtract",      "GetNumEdit", "GetNumInsert",
        "GetNumDelete", "GetNumModify", "GetOperations", "Calculate"};
    EXPECT_EQ(names, expected);
    EXPECT_PLATFORM_ERROR(record->DefaultValue(), errors::kNoSuchMember);

    // The operations are an optional fifth argument: four values are enough by name, while the
    // three passed further down leave out a required one.
    const std::array four{Variant(3), Variant(1), Variant(1), Variant(1)};
    record->Invoke(u"Initialize", four);
    EXPECT_EQ(record->Invoke(u"GetNumInsert").AsLong(), 1);
    const std::array five{Variant(1), Variant(1), Variant(0), Variant(0),
                          Variant(NewCString(u"M"))};
    record->Invoke(u"Initialize", five);
    EXPECT_EQ(U8(record->Invoke(u"GetOperations").ToText()), "M");
    EXPECT_PLATFORM_ERROR(record->Invoke(u"Initialize", std::span(four).first(3)),
                          errors::kArgumentNotOptional);

    const std::array lists{Variant(Strings("sunday")), Variant(Strings("saturday"))};
    record->Invoke(u"Calculate", lists);
    EXPECT_EQ(U8(record->Invoke(u"ToStr").AsText()), "E:3, M:1, I:2, D:0");
    const std::array other{Variant(Record(3, 1, 2, 0))};
    EXPECT_TRUE(record->Invoke(u"Equals", other).AsBoolean());
}

// The cases are run over items compared by name and over CString items.
TEST(Calculate, GivesTheExpectedAlignments) {
    struct Case {
        std::string_view s1, s2;
        std::string counts, operations;
    };
    const Case cases[] = {
        {"", "", "E:0, M:0, I:0, D:0", ""},
        {"abc", "", "E:3, M:0, I:0, D:3", "DDD"},
        {"", "abc", "E:3, M:0, I:3, D:0", "III"},
        {"abc", "abc", "E:0, M:0, I:0, D:0", "..."},
        {"ab", "ac", "E:1, M:1, I:0, D:0", ".M"},
        {"ab", "ba", "E:2, M:2, I:0, D:0", "MM"},
        {"aa", "a", "E:1, M:0, I:0, D:1", ".D"},
        {"a", "aa", "E:1, M:0, I:1, D:0", ".I"},
        {"abc", "bcd", "E:2, M:0, I:1, D:1", "D..I"},
        {"aba", "bab", "E:2, M:0, I:1, D:1", "I..D"},
        {"sunday", "saturday", "E:3, M:1, I:2, D:0", ".II.M..."},
        {"horse", "ros", "E:3, M:1, I:0, D:2", "M.D.D"},
        {"kitten", "sitting", "E:3, M:2, I:1, D:0", "M...M.I"},
    };
    for (const Case& c : cases) {
        // Both ways of comparing must give the same counts and the same choice among equal
        // alignments.
        for (const bool byName : {true, false}) {
            Ref<CEditDistance> record = MakeRef<CEditDistance>();
            record->Calculate(byName ? Letters(c.s1) : Strings(c.s1),
                              byName ? Letters(c.s2) : Strings(c.s2));
            EXPECT_EQ(Counts(record), c.counts) << c.s1 << " / " << c.s2;
            EXPECT_EQ(U8(record->GetOperations()->m_value), c.operations)
                << c.s1 << " / " << c.s2 << (byName ? " by name" : " as texts");
        }
    }
}

TEST(Calculate, CallsEqualsOfEveryPairRowByRow) {
    Letter::calls.clear();
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    // Two items against three make six calls. An Equals with side effects can therefore rely on
    // their number and order.
    record->Calculate(Letters("ab"), Letters("abc"));
    // The s1 item is asked, with the s2 item as argument; no pair is skipped.
    EXPECT_EQ(Letter::calls, "aa ab ac ba bb bc ");
    Letter::calls.clear();
    // An empty list on either side forms no pairs, so there is nothing to ask.
    record->Calculate(Letters(""), Letters("abc"));
    record->Calculate(Letters("abc"), Letters(""));
    EXPECT_EQ(Letter::calls, "");
}

TEST(Calculate, FailingComparisonsLeaveZeroCountsAndEmptyOperations) {
    Ref<CList> longs = MakeRef<CList>();
    longs->AddItem(MakeRef<CLong>());
    Ref<CList> nothing = MakeRef<CList>();
    nothing->AddItem(Ref<Object>{});
    Ref<CList> strings = Strings("a");
    Ref<CList> mixed = Strings("a");
    mixed->AddItem(MakeRef<CLong>());

    struct Case {
        Ref<CList> s1, s2;
        std::int32_t error;
    };
    const Case cases[] = {
        {longs, longs, errors::kNoSuchMember},     // CLong has no Equals
        {nothing, strings, errors::kObjectNotSet}, // nor has the empty reference
        {mixed, strings, errors::kNoSuchMember},   // a mixed list is compared by name
    };
    for (const Case& c : cases) {
        Ref<CEditDistance> record = MakeRef<CEditDistance>();
        // Gives the record one deletion and the operations ".D" first, so that the zeros and the
        // empty string after the failure prove that the old result was replaced.
        record->Calculate(Strings("xy"), Strings("x"));
        // Holding the earlier string shows that a failed Calculate gives the record another object
        // instead of emptying this one, which other holders may share.
        Ref<CString> earlier = record->GetOperations();
        const Error error = jotwick::testing::CaughtError([&] { record->Calculate(c.s1, c.s2); });
        EXPECT_EQ(error.Number(), c.error);
        EXPECT_EQ(Counts(record), "E:0, M:0, I:0, D:0");
        EXPECT_EQ(U8(record->GetOperations()->m_value), "");
        EXPECT_EQ(U8(earlier->m_value), ".D"); // the earlier object is left as it was
    }

    // An error inside an item's Equals passes unchanged.
    Letter::failOn = 'b';
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    // The first row passes, then b is asked about a and raises. The macro takes the error, so the
    // reset after it is reached; left set, the switch would fail later tests that use the letter
    // b.
    EXPECT_PLATFORM_ERROR(record->Calculate(Letters("ab"), Letters("ab")), errors::kOverflow);
    Letter::failOn = 0;
    EXPECT_EQ(Counts(record), "E:0, M:0, I:0, D:0");

    EXPECT_PLATFORM_ERROR(record->Calculate({}, strings), errors::kObjectNotSet);
}

TEST(Calculate, DependsOnlyOnTheLists) {
    Ref<CEditDistance> record = MakeRef<CEditDistance>();
    // Five modifications without operations are the starting state, none of which may show in the
    // result. The second round starts from a calculated record instead and must give the same.
    record->ParseStr(NewCString(u"E:5, M:5, I:0, D:0"));
    for (int round = 0; round < 2; ++round) {
        record->Calculate(Letters("a"), Letters("ab"));
        EXPECT_EQ(Counts(record), "E:1, M:0, I:1, D:0");
        EXPECT_EQ(U8(record->GetOperations()->m_value), ".I");
    }
    // A list compared with itself, and records as items (equal when their counts are).
    Ref<CList> records = MakeRef<CList>();
    records->AddItem(Record(1, 1, 0, 0, NewCString(u"M")));
    records->AddItem(Record(2, 0, 2, 0));
    Ref<CList> others = MakeRef<CList>();
    others->AddItem(Record(1, 1, 0, 0));
    record->Calculate(records, records);
    EXPECT_EQ(U8(record->GetOperations()->m_value), "..");
    // The first records match although only one of them has operations, because Equals compares
    // the counts alone. The second has no partner and is deleted, hence ".D".
    record->Calculate(records, others);
    EXPECT_EQ(U8(record->GetOperations()->m_value), ".D");
}
