// Safe names from outside input: what is changed, what is kept, what is dropped, and that a
// name made safe always stays inside its folder.
#include "foundation/Zolt_SafeName.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

bool HasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (s.at(i).isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

TEST(SafeName, Table)
{
    const struct {
        const char* What;
        QString In;
        QString Out;
    } cases[] = {
        {"ordinary", QStringLiteral("answer.pdf"), QStringLiteral("answer.pdf")},
        {"code", QStringLiteral("ABC123"), QStringLiteral("ABC123")},
        {"empty", QString(), QStringLiteral("_")},
        {"dot", QStringLiteral("."), QStringLiteral("_")},
        {"parent", QStringLiteral(".."), QStringLiteral("_")},
        {"three dots", QStringLiteral("..."), QStringLiteral("_..")},
        {"separators and colon", QStringLiteral("a/b\\c:d"), QStringLiteral("a_b_c_d")},
        {"parent path", QStringLiteral("../../x"), QStringLiteral("_._.._x")},
        {"controls", QStringLiteral("tab\there\x7f\u0085"), QStringLiteral("tab_here__")},
        {"hidden file", QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        // Dots inside a name are no way out of the folder.
        {"double dot inside", QStringLiteral("report..v2.pdf"), QStringLiteral("report..v2.pdf")},
        {"trailing dots", QStringLiteral("x.."), QStringLiteral("x..")},
        {"dots then separator", QStringLiteral("..../."), QStringLiteral("_..._.")},
        // A right-to-left override would show "Ann_exe.pdf" for a program.
        {"right-to-left override", QStringLiteral("Ann_\u202Efdp.exe"), QStringLiteral("Ann_fdp.exe")},
        {"zero-width space", QStringLiteral("an\u200Bswer.pdf"), QStringLiteral("answer.pdf")},
        {"marks and joiners", QStringLiteral("\u200C\u200D\u200E\u200Fa"), QStringLiteral("a")},
        {"embeddings", QStringLiteral("\u202A\u202B\u202C\u202Db"), QStringLiteral("b")},
        {"isolates and word joiner", QStringLiteral("c\u2060\u2061\u2064\u2066\u2067\u2068\u2069"),
         QStringLiteral("c")},
        {"byte-order mark", QStringLiteral("\uFEFFd.pdf"), QStringLiteral("d.pdf")},
        {"only invisible", QStringLiteral("\u202E\u200B"), QStringLiteral("_")},
        {"invisible makes a parent", QStringLiteral(".\u200B."), QStringLiteral("_")},
        {"invisible hides a leading dot", QStringLiteral("\u200B.profile"), QStringLiteral("_profile")},
        // Neighbours of the dropped ranges are visible and kept.
        {"range neighbours", QStringLiteral("\u200A\u2010\u202F\u205F\u2070\uFEFE"),
         QStringLiteral("\u200A\u2010\u202F\u205F\u2070\uFEFE")},
        {"letters of other scripts", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u00E9t\u00E9"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u00E9t\u00E9")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Zolt::SafeFileName(c.In), c.Out) << c.What;
}

// Every format character (class Cf), the line and paragraph separators and the tag block
// are dropped wherever they stand, whatever Unicode version Qt's own tables follow; so are
// lone surrogates. Visible neighbours stay.
TEST(SafeName, InvisibleCharactersAndLoneSurrogatesAreDropped)
{
    const struct {
        char32_t First, Last;
    } invisible[] = {
        {0x00AD, 0x00AD},   {0x061C, 0x061C},   {0x0600, 0x0605},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x2028, 0x2029},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0000, 0xE007F},
    };
    for (const auto& r : invisible) {
        for (char32_t u = r.First; u <= r.Last; ++u) {
            const QString c = QString::fromUcs4(&u, 1);
            EXPECT_EQ(Zolt::SafeFileName(QStringLiteral("a") + c + QStringLiteral("b.pdf") + c),
                      QStringLiteral("ab.pdf"))
                << "U+" << std::hex << uint32_t(u);
            EXPECT_EQ(Zolt::SafeFileName(c + QStringLiteral(".hidden")), QStringLiteral("_hidden"))
                << "U+" << std::hex << uint32_t(u);
        }
    }
    const struct {
        const char* What;
        QString In;
        QString Out;
    } cases[] = {
        {"lone high surrogate", QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b"), QStringLiteral("ab")},
        {"lone low surrogate", QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b"), QStringLiteral("ab")},
        {"high surrogate at the end", QStringLiteral("ab") + QChar(0xD83D), QStringLiteral("ab")},
        {"halves the wrong way round", QStringLiteral("a") + QChar(0xDE00) + QChar(0xD83D) + QStringLiteral("b"),
         QStringLiteral("ab")},
        {"a pair beside a lone half", QChar(0xD83D) + QStringLiteral("😀") + QChar(0xDE00),
         QStringLiteral("😀")},
        {"a tag sequence after a flag", QStringLiteral("🏴󠁧󠁢󠁿.png"),
         QStringLiteral("🏴.png")},
        {"visible neighbours", QStringLiteral("¬®؆؛۞‧ ￼𝅲𝅻"),
         QStringLiteral("¬®؆؛۞‧ ￼𝅲𝅻")},
        {"only invisible and lone halves", QStringLiteral(" ") + QChar(0xDC00) + QStringLiteral("󠀁"),
         QStringLiteral("_")},
    };
    for (const auto& c : cases) {
        const QString out = Zolt::SafeFileName(c.In);
        EXPECT_EQ(out, c.Out) << c.What;
        EXPECT_FALSE(HasLoneSurrogate(out)) << c.What;
    }
}

TEST(SafeName, LongNamesAreCutKeepingTheExtension)
{
    const struct {
        const char* What;
        QString In;
        int Max;
        QString Ending;
    } cases[] = {
        {"two-byte letters", QString(300, QChar(u'\u00e9')) + QStringLiteral(".pdf"), 200, QStringLiteral(".pdf")},
        {"pairs of surrogates",
         QString(99, QChar(u'x')) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100) + QStringLiteral(".docx"), 120,
         QStringLiteral(".docx")},
        {"cut that would leave dots", QString(30, QChar(u'.')) + QStringLiteral(".txt"), 24, QStringLiteral(".txt")},
        {"invisible characters do not count", QString(150, QChar(0x200B)) + QStringLiteral("a.pdf"), 24,
         QStringLiteral("a.pdf")},
    };
    for (const auto& c : cases) {
        const QString cut = Zolt::SafeFileName(c.In, c.Max);
        EXPECT_LE(cut.toUtf8().size(), c.Max) << c.What;
        EXPECT_TRUE(cut.endsWith(c.Ending)) << c.What << ": " << cut.toStdString();
        EXPECT_FALSE(cut.startsWith(QChar(u'.'))) << c.What;
        EXPECT_FALSE(HasLoneSurrogate(cut)) << c.What;
    }
}

TEST(SafeName, ASafeNameStaysInItsFolder)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/tovra-safe-name");
    const QString hostile[] = {
        QStringLiteral(".."),        QStringLiteral("../.."),    QStringLiteral("/etc/passwd"),
        QStringLiteral("..\\..\\x"), QStringLiteral(".\u200B."), QStringLiteral("\u202E.."),
        QStringLiteral("a/../../b"), QStringLiteral("~"),
    };
    for (const QString& name : hostile) {
        const QString safe = Zolt::SafeFileName(name);
        EXPECT_TRUE(Zolt::PathIsInside(folder, folder + QChar(u'/') + safe)) << safe.toStdString();
        EXPECT_FALSE(safe.contains(QChar(u'/'))) << name.toStdString();
    }

    EXPECT_TRUE(Zolt::PathIsInside(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/a/b")));
    EXPECT_TRUE(Zolt::PathIsInside(QStringLiteral("/tmp/a/"), QStringLiteral("/tmp/a/x..y")));
    EXPECT_FALSE(Zolt::PathIsInside(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/a/../b")));
    EXPECT_FALSE(Zolt::PathIsInside(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/ab")));
    EXPECT_FALSE(Zolt::PathIsInside(QStringLiteral("/tmp/a"), QStringLiteral("/tmp/a")));
    EXPECT_FALSE(Zolt::PathIsInside(QString(), QStringLiteral("/tmp/a")));
}

} // namespace
