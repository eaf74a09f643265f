// The INI text rules: what reads as which value, and exactly which bytes an
// edit changes.
#include "platform/profile/ProfileText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
// Two tables of INI texts drive two parameterised suites, and plain tests cover deletion and name
// listing. A lookup row parses its text into a ProfileText and compares what Find returns with an
// optional. An edit row calls Set once, compares the whole resulting text byte for byte, then
// reads the value back through Find. Each test builds its own ProfileText, so no state passes from
// one row or test to the next.
struct LookupCase
{
    const char *name;
    // A std::string so that a row can hold a NUL. NulInValue passes its length, 9, which ends the
    // text right after the 2 and leaves out the final line feed.
    std::string text;
    const char *section;
    const char *key;
    // nullopt means that no value is found, which differs from an empty one: "k=" in EmptyValue
    // must give "".
    std::optional<std::string> expected;
};

class ProfileLookup : public ::testing::TestWithParam<LookupCase>
{};

TEST_P(ProfileLookup, FindsTrimmedValueOrNothing)
{
    const LookupCase &c = GetParam();
    const ProfileText profile(c.text);
    const auto value = profile.Find(c.section, c.key);
    if (c.expected) {
        // Fatal on purpose, since the next line dereferences the optional.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(std::string(*value), *c.expected);
    } else {
        // The message is evaluated only when the check fails, and then there is a value to
        // dereference.
        EXPECT_FALSE(value.has_value()) << std::string(*value);
    }
}

// Blanks around a value go first, then at most one matching pair of quotes, so QuotedBlanksKept
// ends as " a b " with its inner blanks. A repeated section is not merged:
// FirstOfDuplicateSections finds no k, because the search stays in the first [s]. An unclosed "[t"
// opens no section, so the k after it still belongs to s.
const LookupCase lookupCases[] = {
    {"Plain", "[frmMain]\r\nAppWidth=350\r\n", "frmMain", "AppWidth", "350"},
    {"LfOnly", "[frmMain]\nAppWidth=350\n", "frmMain", "AppWidth", "350"},
    {"NoFinalLineEnd", "[frmMain]\nAppWidth=350", "frmMain", "AppWidth", "350"},
    {"CaseOfNames", "[FRMMAIN]\nappwidth=1\n", "frmMain", "AppWidth", "1"},
    {"BlanksTrimmed", "  [ frmMain ]  \n\t AppWidth \t=  7 8 \t\r\n", "frmMain", "AppWidth", "7 8"},
    {"EmptyValue", "[s]\nk=\n", "s", "k", ""},
    {"ValueWithEquals", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"KeyInOtherSection", "[a]\nk=1\n[b]\nj=2\n", "b", "k", std::nullopt},
    {"KeyBeforeAnySection", "k=1\n[s]\n", "s", "k", std::nullopt},
    {"MissingSection", "[a]\nk=1\n", "b", "k", std::nullopt},
    {"CommentedKey", "[s]\n;k=1\n", "s", "k", std::nullopt},
    {"FirstOfDuplicateKeys", "[s]\nk=1\nK=2\n", "s", "k", "1"},
    {"FirstOfDuplicateSections", "[s]\nj=1\n[S]\nk=2\n", "s", "k", std::nullopt},
    {"LoneCrStaysInValue", "[s]\nk=a\rb\n", "s", "k", "a\rb"},
    {"DoubleCrBeforeLf", "[s]\r\nk=5\r\r\n", "s", "k", "5"},
    {"Utf8Bom", "\xEF\xBB\xBF[s]\r\nk=5\r\n", "s", "k", "5"},
    {"NulInValue", std::string("[s]\nk=1\0002\n", 9), "s", "k", std::string("1\0002", 3)},
    {"UnclosedBracketIsNoSection", "[s]\n[t\nk=1\n", "s", "k", "1"},
    {"TextAfterBracket", "[s] ; note\nk=1\n", "s", "k", "1"},
    {"NotAsciiFolded", "[\xC4]\nk=1\n", "\xE4", "k", std::nullopt},
    {"DoubleQuotesStripped", "[s]\nk=\"1\"\n", "s", "k", "1"},
    {"SingleQuotesStripped", "[s]\nk='1'\n", "s", "k", "1"},
    {"QuotedBlanksKept", "[s]\nk = \" a b \" \r\n", "s", "k", " a b "},
    {"OnlyOnePairStripped", "[s]\nk=\"\"1\"\"\n", "s", "k", "\"1\""},
    {"EmptyQuoted", "[s]\nk=\"\"\n", "s", "k", ""},
    {"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
    {"UnmatchedQuotesKept", "[s]\nk=\"1'\n", "s", "k", "\"1'"},
    {"InnerQuotesKept", "[s]\nk=a\"b\"\n", "s", "k", "a\"b\""},
};

// Row names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ProfileLookup, ::testing::ValuesIn(lookupCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct EditCase
{
    const char *name;
    std::string before;
    const char *section;
    const char *key;
    const char *value;
    std::string after;
};

class ProfileEdit : public ::testing::TestWithParam<EditCase>
{};

TEST_P(ProfileEdit, ChangesOnlyWhatItMust)
{
    const EditCase &c = GetParam();
    ProfileText profile(c.before);
    profile.Set(c.section, c.key, c.value);
    EXPECT_EQ(profile.Text(), c.after);
    // value() throws if the key cannot be found again, which fails the row.
    EXPECT_EQ(std::string(profile.Find(c.section, c.key).value()), c.value);
}

// A replaced line keeps the key's old spelling and its own line end but loses its blanks: "
// appwidth = 1 " becomes "appwidth=350". Added lines use LF where the text already does, and CRLF
// where it has no line end yet. A new section gets one blank line before it unless one is already
// there.
const EditCase editCases[] = {
    {"EmptyTextGetsCrLf", "", "frmMain", "AppWidth", "350", "[frmMain]\r\nAppWidth=350\r\n"},
    {"ReplaceInPlaceKeepsSpelling", "; top\r\n[FrmMain]\r\n  appwidth = 1 \r\nX=2\r\n", "frmMain", "AppWidth", "350",
     "; top\r\n[FrmMain]\r\nappwidth=350\r\nX=2\r\n"},
    {"ReplaceKeepsLfEnds", "[s]\nk=1\nj=2\n", "s", "k", "9", "[s]\nk=9\nj=2\n"},
    {"ReplaceLastLineWithoutEnd", "[s]\nk=1", "s", "k", "9", "[s]\nk=9"},
    {"NewKeyAfterLastKeyBeforeBlanksAndComments", "[a]\nk=1\n\n; about b\n[b]\nz=0\n", "a", "j", "2",
     "[a]\nk=1\nj=2\n\n; about b\n[b]\nz=0\n"},
    {"NewKeyInEmptySection", "[a]\n\n[b]\n", "a", "k", "1", "[a]\nk=1\n\n[b]\n"},
    {"NewKeyAfterHeaderWithoutEnd", "[a]", "a", "k", "1", "[a]\r\nk=1\r\n"},
    {"NewKeyAfterLastLineWithoutEnd", "[a]\nj=0", "a", "k", "1", "[a]\nj=0\nk=1\n"},
    {"NewKeyKeepsUnknownLines", "[a]\nnot a key\n", "a", "k", "1", "[a]\nnot a key\nk=1\n"},
    {"NewSectionAtEndWithSeparator", "[a]\r\nk=1\r\n", "b", "j", "2", "[a]\r\nk=1\r\n\r\n[b]\r\nj=2\r\n"},
    {"NewSectionAfterBlankLine", "[a]\nk=1\n\n", "b", "j", "2", "[a]\nk=1\n\n[b]\nj=2\n"},
    {"NewSectionAfterMissingEnd", "; only a comment", "b", "j", "2", "; only a comment\r\n\r\n[b]\r\nj=2\r\n"},
    {"OnlyFirstDuplicateSectionChanges", "[s]\nk=1\n[s]\nk=2\n", "S", "K", "3", "[s]\nk=3\n[s]\nk=2\n"},
    {"MixedEndsKeptLineByLine", "[s]\r\nk=1\nj=2\r\n", "s", "j", "5", "[s]\r\nk=1\nj=5\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProfileEdit, ::testing::ValuesIn(editCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProfileText, DeleteKeyRemovesOnlyItsLine)
{
    ProfileText profile("[s]\r\nk=1\r\nj=2\r\n[t]\r\nk=3\r\n");
    // The names differ in case from the text, so deletion must match them as lookup does. The k in
    // [t] has to survive.
    EXPECT_TRUE(profile.DeleteKey("S", "K"));
    EXPECT_EQ(profile.Text(), "[s]\r\nj=2\r\n[t]\r\nk=3\r\n");
    EXPECT_FALSE(profile.DeleteKey("s", "k"));
}

TEST(ProfileText, DeleteSectionRemovesUpToNextSection)
{
    ProfileText profile("\xEF\xBB\xBF[s]\nk=1\n; c\n[t]\nk=3\n");
    EXPECT_TRUE(profile.DeleteSection("s"));
    // The comment inside the section goes with it, while the byte order mark stays although the
    // deleted header stood right behind it.
    EXPECT_EQ(profile.Text(), "\xEF\xBB\xBF[t]\nk=3\n");
    EXPECT_FALSE(profile.DeleteSection("s"));
}

TEST(ProfileText, NamesListedOnceInFileOrder)
{
    // k=0 stands before any section and so adds no section name. [B] repeats [b] in another case
    // and is not listed again.
    const ProfileText profile("k=0\n[b]\nx=1\nX=2\ny=3\n[A]\n[B]\nz=4\n");
    const auto sections = profile.SectionNames();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], "b");
    EXPECT_EQ(sections[1], "A");
    // Answered from the first match, [b], so z from the later [B] is missing; X counts as a repeat
    // of x.
    const auto keys = profile.KeyNames("B");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], "x");
    EXPECT_EQ(keys[1], "y");
}
} // namespace
