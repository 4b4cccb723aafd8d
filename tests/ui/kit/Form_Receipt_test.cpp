// What the two receipts share: their stamps in the locale's separators, and their files
// for the owner's eyes only.
#include "ui/kit/Form_Receipt.h"

#include "foundation/Zolt_DateTime.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Common.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ReceiptTexts, TimesInTheLocalesSeparators)
{
    struct Case {
        int H, Mi, S;
        const char* Saved;
    };
    const Case cases[] = {
        {0, 5, 0, "Jan 9, 2025 12:05:00 am"},
        {11, 59, 59, "Jan 9, 2025 11:59:59 am"},
        {12, 0, 0, "Jan 9, 2025 12:00:00 pm"},
        {23, 1, 2, "Jan 9, 2025 11:01:02 pm"},
    };
    const QLocale c(QLocale::C);
    for (const Case& k : cases) {
        const TDateTime t = ZoltTime::EncodeDateTime(2025, 1, 9, k.H, k.Mi, k.S);
        EXPECT_EQ(FormReceipt::SavedStamp(t, c), QString::fromLatin1(k.Saved));
    }
    const TDateTime t = ZoltTime::EncodeDateTime(2025, 1, 9, 7, 4, 3);
    EXPECT_EQ(FormReceipt::UtcStamp(t, c), QStringLiteral("2025/01/09 07:04:03 UTC"));
    // A locale with "." as date and time separator.
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    EXPECT_EQ(FormReceipt::UtcStamp(t, fi), QStringLiteral("2025.01.09 07.04.03 UTC"));
    // Not set: nothing, not 1899/12/30.
    EXPECT_TRUE(FormReceipt::UtcStamp(0, c).isEmpty());
}

// The separator of a locale format is the first punctuation after its first field; text
// in quotes is no separator ("'kl.' HH:mm" separates with ":"), and a format without one
// gets the default.
TEST(ReceiptTexts, SeparatorsPassOverQuotedText)
{
    const struct {
        const char* format;
        char def;
        char expected;
    } cases[] = {
        {"M/d/yy", '/', '/'},   {"dd.MM.yyyy", '/', '.'}, {"yyyy-MM-dd", '/', '-'},
        {"d MMM yyyy", '/', '/'}, {"h:mm AP", ':', ':'},  {"HH.mm", ':', '.'},
        {"'kl.' HH:mm", ':', ':'}, {"'(' H:mm", ':', ':'}, {"HHmm", ':', ':'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormTime::FormatSeparator(QString::fromLatin1(c.format), QLatin1Char(c.def)),
                  QLatin1Char(c.expected))
            << c.format;
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    EXPECT_EQ(FormTime::DateSeparator(fi), QLatin1Char('.'));
    EXPECT_EQ(FormTime::TimeSeparator(fi), QLatin1Char('.'));
}

// A receipt file is the owner's alone, in a folder that is the owner's alone and made when
// missing; a name that would leave the folder writes nothing.
TEST(ReceiptFiles, WrittenForTheOwnerOnlyAndNeverOutsideTheFolder)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/Docs (work)/Your Events/");
    const QString path = FormReceipt::WriteOwnerOnly(folder, QStringLiteral("ABC123.txt"),
                                                     {QStringLiteral("Event Name: Torts"), QStringLiteral("\u00e9")});
    ASSERT_EQ(path, folder + QStringLiteral("ABC123.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Event Name: Torts\n\xc3\xa9\n"));
    EXPECT_EQ(StudentTestKit::ModeBits(folder), 0700);
    EXPECT_EQ(StudentTestKit::ModeBits(path), 0600);

    EXPECT_TRUE(FormReceipt::WriteOwnerOnly(folder, QStringLiteral("../escaped.txt"), {QStringLiteral("x")}).isEmpty());
    EXPECT_FALSE(QFile::exists(temp.path() + QStringLiteral("/Docs (work)/escaped.txt")));
    EXPECT_TRUE(FormReceipt::WriteOwnerOnly(QString(), QStringLiteral("a.txt"), {QStringLiteral("x")}).isEmpty());
}

} // namespace
