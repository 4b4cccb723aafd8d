/*
 * Pins down how the regular expression wrapper matches, replaces and reports errors. Exec stores
 * its result in the object, and MatchCount and GetMatch read it until the next Exec, while Replace
 * returns its text directly. The pattern can be changed later and is not checked until it is used,
 * so a bad one raises from Exec or Replace and not from the constructor. The tables feed
 * parameterized tests, and the behaviour that depends on a sequence of calls has tests of its own.
 */
#include "foundation/Zolt_RegEx.h"

#include <gtest/gtest.h>

namespace {

// The optional groups include their dot, so "1.2" gives "1" and ".2".
const char* kVersionPattern = "(\\d+)(\\.\\d+)?(\\.\\d+)?(\\.\\d+)?";

// Name becomes part of the generated test's name, so it must be unique in its table and hold only
// letters and digits. Pattern is UTF-8.
struct TExecCase {
    const char* Name;
    const char* Pattern;
    TRegExOptions Options;
    QString Text;
    QStringList Groups;   // empty: no match; otherwise entry 0 is the whole match
};

class RegExExec : public ::testing::TestWithParam<TExecCase> {};

// The count includes the whole match as entry 0. Reading just past the end or at -1 must give
// empty text, not fail.
TEST_P(RegExExec, FindsFirstMatchAndItsGroups)
{
    const TExecCase& c = GetParam();
    TRegularExpression re(QString::fromUtf8(c.Pattern), c.Options);
    EXPECT_EQ(re.Exec(c.Text), !c.Groups.isEmpty());
    // Fatal, because comparing groups one by one makes no sense once the counts differ.
    ASSERT_EQ(re.MatchCount(), c.Groups.size());
    for (int i = 0; i < c.Groups.size(); ++i)
        EXPECT_EQ(re.GetMatch(i), c.Groups[i]) << "group " << i;
    EXPECT_EQ(re.GetMatch(re.MatchCount()), QString());
    EXPECT_EQ(re.GetMatch(-1), QString());
}

// Unset groups count only when a later one is set: "(a)|(b)" gives three entries on "b", with an
// empty one in the middle, but two on "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, RegExExec,
    ::testing::Values(
        TExecCase{"VersionTwoParts", kVersionPattern, roNone, "1.2", {"1.2", "1", ".2"}},
        TExecCase{"VersionFourParts", kVersionPattern, roNone, "1.2.3.4", {"1.2.3.4", "1", ".2", ".3", ".4"}},
        TExecCase{"FirstMatchOnly", "\\d+", roNone, "ab 12 34", {"12"}},
        TExecCase{"NoMatch", "\\d", roNone, "abc", {}},
        TExecCase{"CaseSensitiveByDefault", "abc", roNone, "xABCx", {}},
        TExecCase{"IgnoreCase", "abc", roIgnoreCase, "xABCx", {"ABC"}},
        TExecCase{"IgnoreCaseBeyondAscii", "\xC3\xA9t\xC3\xA9", roIgnoreCase, QString::fromUtf8("\xC3\x89T\xC3\x89"),
                  {QString::fromUtf8("\xC3\x89T\xC3\x89")}},
        TExecCase{"UnsetGroupInside", "(a)|(b)", roNone, "b", {"b", "", "b"}},
        TExecCase{"LaterUnsetGroupsNotCounted", "(a)|(b)", roNone, "a", {"a", "a"}},
        TExecCase{"AnchorsWithoutMultiLine", "^b$", roNone, "a\nb\nc", {}},
        TExecCase{"MultiLine", "^b$", roMultiLine, "a\nb\nc", {"b"}},
        TExecCase{"DotStopsAtLineBreak", "a.b", roNone, "a\nb", {}},
        TExecCase{"SingleLine", "a.b", roSingleLine, "a\nb", {"a\nb"}},
        TExecCase{"OptionsCombine", "^B.C$", TRegExOptions{roIgnoreCase, roMultiLine, roSingleLine}, "x\nb\nc\ny",
                  {"b\nc"}},
        TExecCase{"EndAnchorBeforeFinalLineFeed", "^1$", roNone, "1\n", {"1"}},
        TExecCase{"DotIsOneCharacter", "(.)x", roNone, QString::fromUtf8("\xE2\x82\xAC" "x"),
                  {QString::fromUtf8("\xE2\x82\xAC" "x"), QString::fromUtf8("\xE2\x82\xAC")}},
        TExecCase{"DigitsAreAsciiOnly", "\\d", roNone, QString::fromUtf8("\xD9\xA1\xD9\xA2"), {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RegEx, ExecReplacesTheStoredMatch)
{
    TRegularExpression re(QString::fromUtf8(kVersionPattern), roNone);
    ASSERT_TRUE(re.Exec("1.2.3.4"));
    EXPECT_EQ(re.MatchCount(), 5);
    ASSERT_TRUE(re.Exec("v7"));
    EXPECT_EQ(re.MatchCount(), 2);
    EXPECT_EQ(re.GetMatch(0), "7");
    EXPECT_EQ(re.GetMatch(2), QString());
    EXPECT_FALSE(re.Exec("none"));
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.GetMatch(0), QString());
}

// "ABC" matches the new pattern only if the constructor's roIgnoreCase is still in force.
TEST(RegEx, SettingExpressionKeepsTheOptions)
{
    TRegularExpression re("x", roIgnoreCase);
    re.SetExpression("abc");
    ASSERT_TRUE(re.Exec("ABC"));
    EXPECT_EQ(re.GetMatch(0), "ABC");
}

struct TReplaceCase {
    const char* Name;
    const char* Pattern;
    QString Input, Replacement, Expected;
};

class RegExReplace : public ::testing::TestWithParam<TReplaceCase> {};

TEST_P(RegExReplace, ReplacesEveryMatch)
{
    const TReplaceCase& c = GetParam();
    TRegularExpression re(QString::fromUtf8(c.Pattern), roNone);
    EXPECT_EQ(re.Replace(c.Input, c.Replacement), c.Expected);
}

// In the EmptyMatches row "x*" matches at offsets 0 to 3 of "abc", the end included, which puts
// four dashes around the three kept letters. The last row grows 200 characters to 800.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegExReplace,
    ::testing::Values(
        TReplaceCase{"Every", "\\d", "a1b22", "#", "a#b##"},
        TReplaceCase{"GroupReferences", "(\\w+)@(\\w+)", "ann@host, bob@mail", "$2 at ${1}", "host at ann, mail at bob"},
        TReplaceCase{"UnsetGroupIsEmpty", "(a)|(b)", "ab", "[$1]", "[a][]"},
        TReplaceCase{"DollarEscape", "x", "x", "$$", "$"},
        TReplaceCase{"NoMatchKeepsInput", "z", QString::fromUtf8("caf\xC3\xA9"), "-", QString::fromUtf8("caf\xC3\xA9")},
        TReplaceCase{"NonAscii", "\xC3\xA9", QString::fromUtf8("caf\xC3\xA9 \xC3\xA9t\xC3\xA9"), "e", "cafe ete"},
        TReplaceCase{"EmptyMatches", "x*", "abc", "-", "-a-b-c-"},
        TReplaceCase{"ResultLongerThanGuess", "a", QString(200, 'a'), "wxyz", QString("wxyz").repeated(200)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RegEx, BadPatternRaisesAtFirstUseNotBefore)
{
    std::unique_ptr<TRegularExpression> re;
    ASSERT_NO_THROW(re = std::make_unique<TRegularExpression>("(a", roNone));
    EXPECT_THROW(re->Exec("a"), ERegularExpressionError);
    EXPECT_EQ(re->MatchCount(), 0);
    EXPECT_THROW(re->Replace("a", "b"), ERegularExpressionError);
    try {
        // A repeated Exec must raise again, and catching the base type shows that general handlers
        // also get this error. The message has to quote the pattern.
        re->Exec("a");
        FAIL() << "no error";
    } catch (const EZoltError& e) {
        EXPECT_TRUE(e.Message().contains("(a")) << e.Message().toStdString();
    }
    // The object stays usable: a new expression replaces the bad one.
    re->SetExpression("a");
    EXPECT_TRUE(re->Exec("a"));
}

// The pattern has one group, so "$9" names none and raises, unlike a group that exists but is
// unset, which gives empty text.
TEST(RegEx, BadReplacementAndMissingExpressionRaise)
{
    TRegularExpression re("(a)", roNone);
    EXPECT_THROW(re.Replace("a", "$9"), ERegularExpressionError);
    TRegularExpression empty;
    EXPECT_THROW(empty.Exec("a"), ERegularExpressionError);
    EXPECT_THROW(empty.Replace("a", "b"), ERegularExpressionError);
}

} // namespace
