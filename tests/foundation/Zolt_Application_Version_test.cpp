/*
 * Runs the static functions of TquilUtil_ApplicationVersion against tables of version texts,
 * temporary bundle folders and processor names. Split turns text into four integers, and the
 * Compare cases treat absent components as zero in the same way. For bundles, MakeBundle writes a
 * property list under a QTemporaryDir, and Version_AsString takes the folder path and answers with
 * the version or an empty string. Those folders vanish when the test ends.
 */
#include "foundation/Zolt_Application_Version.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ApplicationVersion, Split)
{
    // Reading starts at the first ASCII digit and ends at the first component without one, so
    // "1..2" gives 1, 0, 0, 0 and the 2 is lost. 2147483648 is one above the qint32 maximum and
    // becomes 0, yet the 5 after it is still read. The last row opens with an Arabic-Indic digit,
    // which does not count, so 2 becomes the major number.
    const struct {
        QString Text;
        TFourIntArray Ints;
    } cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},      {"1.2", {1, 2, 0, 0}},           {"beta 10.4 build", {10, 4, 0, 0}},
        {"1..2", {1, 0, 0, 0}},         {"no digits", {0, 0, 0, 0}},     {"", {0, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},    {"v007.08", {7, 8, 0, 0}},       {"2147483648.5", {0, 5, 0, 0}},
        {"3.x.4", {3, 0, 0, 0}},        {QString::fromUtf8("\xD9\xA1.2"), {2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // No row expects a 9, so a component that Split fails to write shows up.
        TFourIntArray ints{9, 9, 9, 9};
        TquilUtil_ApplicationVersion::Split(c.Text, ints);
        EXPECT_EQ(ints, c.Ints) << c.Text.toStdString();
        qint32 major = 9, minor = 9, release = 9, build = 9;
        TquilUtil_ApplicationVersion::Split(c.Text, major, minor, release, build);
        EXPECT_EQ((TFourIntArray{major, minor, release, build}), c.Ints) << c.Text.toStdString();
    }
}

TEST(ApplicationVersion, Compare)
{
    const struct {
        QString Left, Right;
        qint32 Result;
    } cases[] = {
        {"1.10", "1.9", 1},         {"1.9", "1.10", -1},        {"2", "2.0.0.0", 0},
        {" 1.2\t", "1.2", 0},       {"1.2.3.4", "1.2.3.5", -1}, {"1.2.3.5", "1.2.3.4", 1},
        {"2.0", "1.99.99.99", 1},   {"", "0.0.0.0", 0},         {"1.2.4", "1.2.3.9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TquilUtil_ApplicationVersion::Compare(c.Left, c.Right), c.Result)
            << c.Left.toStdString() << " vs " << c.Right.toStdString();

    const struct {
        QString A;
        TCompareApplicationVersion Op;
        QString B;
        bool Result;
    } tests[] = {
        {"1.2", cavNotEquals, "1.2", false}, {"1.3", cavGreaterThan, "1.2", true},
        {"1.2", cavGreaterThan, "1.2", false}, {"1.1", cavLessThan, "1.2", true},
        {"1.3", cavLessThan, "1.2", false},  {"1.2.0", cavEquals, "1.2", true},
        {"1.3", cavNotEquals, "1.2", true},  {"1.1", cavNotEquals, "1.2", true},
    };
    for (const auto& t : tests)
        EXPECT_EQ(TquilUtil_ApplicationVersion::Compare(t.A, t.Op, t.B), t.Result)
            << t.A.toStdString() << " " << int(t.Op) << " " << t.B.toStdString();
}

// A bundle folder with Contents/Info.plist holding the given text.
QString MakeBundle(const QTemporaryDir& dir, const QString& name, const QByteArray& plist)
{
    QDir root(dir.path());
    // EXPECT is used because the ASSERT macros return without a value and cannot compile in a
    // function that returns a QString.
    EXPECT_TRUE(root.mkpath(name + "/Contents"));
    QFile file(root.filePath(name + "/Contents/Info.plist"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(plist);
    return root.filePath(name);
}

// The dict and plist elements stay open here, so each text appended to this has to close both.
const QByteArray kPlistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                              "<plist version=\"1.0\">\n<dict>\n";

TEST(ApplicationVersion, VersionFromBundleFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both version keys are present, so getting 3.1.4 rather than 9.9 shows that CFBundleVersion
    // is the one read.
    const QString good = MakeBundle(dir, "Good.app",
                                    kPlistHead + "  <key>CFBundleShortVersionString</key>\n  <string>9.9</string>\n"
                                                 "  <!-- build number -->\n"
                                                 "  <key>CFBundleVersion</key>\n  <string>3.1.4</string>\n"
                                                 "</dict>\n</plist>\n");
    const QString noKey = MakeBundle(dir, "NoKey.app",
                                     kPlistHead + "  <key>CFBundleName</key><string>x</string>\n</dict></plist>");
    const QString notString = MakeBundle(dir, "Int.app",
                                         kPlistHead + "  <key>CFBundleVersion</key><integer>3</integer>\n</dict></plist>");
    // Here the key sits in a dict nested under Other; only one directly in the outer dict counts,
    // so the 8 is not found.
    const QString valueIsKeyName = MakeBundle(
        dir, "Nested.app",
        kPlistHead + "<key>Other</key><dict><key>CFBundleVersion</key><string>8</string></dict></dict></plist>");
    const QString garbage = MakeBundle(dir, "Garbage.app", "bplist00\x01\x02 not xml");
    QDir(dir.path()).mkpath("Empty.app");

    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(good), "3.1.4");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString("  " + good + "\t"), "3.1.4");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(noKey), "");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(notString), "");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(valueIsKeyName), "");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(garbage), "");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(QDir(dir.path()).filePath("Empty.app")), "");
    // A file (even the plist itself) or a missing folder is not a bundle.
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(good + "/Contents/Info.plist"), "");
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(QDir(dir.path()).filePath("Missing.app")), "");
}

TEST(ApplicationVersion, OwnVersionIsTheBuildsWithoutABundle)
{
    // A path of nothing but blanks counts as no path and gives the version compiled in through
    // TOVRA_VERSION, which must be a quoted literal for QStringLiteral.
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString(""), QStringLiteral(TOVRA_VERSION));
    EXPECT_EQ(TquilUtil_ApplicationVersion::Version_AsString("   "), QStringLiteral(TOVRA_VERSION));
    EXPECT_FALSE(QStringLiteral(TOVRA_VERSION).isEmpty());
}

TEST(ApplicationVersion, OSDescription)
{
    // Architectures without a description, here arm64 and riscv64, drop the whole " on ..." part.
    const struct {
        const char* Arch;
        QString Expected;
    } cases[] = {
        {"i386", "Linux (Version 6.1.0) on Intel (x86)"}, {"x86_64", "Linux (Version 6.1.0) on Intel (x64)"},
        {"arm", "Linux (Version 6.1.0) on ARM (32-bit)"}, {"arm64", "Linux (Version 6.1.0)"},
        {"riscv64", "Linux (Version 6.1.0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TquilUtil_ApplicationVersion::OSDescriptionFor("Linux", 6, 1, 0, c.Arch), c.Expected) << c.Arch;

    const QString own = TquilUtil_ApplicationVersion::OSDescription();
    EXPECT_TRUE(QRegularExpression(R"(^.+ \(Version \d+\.\d+\.\d+\)( on .+)?$)").match(own).hasMatch())
        << own.toStdString();
    // The exact suffix is checked only on x86_64, since on other processors it differs or is
    // absent.
    if (QSysInfo::currentCpuArchitecture() == "x86_64") {
        EXPECT_TRUE(own.endsWith(" on Intel (x64)")) << own.toStdString();
    }
}

} // namespace
