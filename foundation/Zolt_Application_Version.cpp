/*
 * Finds the version text of the running program or of an application bundle, compares version
 * texts and describes the operating system. Version_AsString reads a bundle's Info.plist through
 * pugixml, or falls back to TOVRA_VERSION when the program does not run from a bundle. Both forms
 * of Compare rest on Split, which turns a text into four integers; OSDescription uses it for
 * kernel versions as well. No state is kept between calls, and input that cannot be read gives an
 * empty text or zeros.
 */
#include "foundation/Zolt_Application_Version.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_RegEx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <pugixml.hpp>

namespace {

// The string value of key in the top-level dictionary of an XML property list; empty when
// the file is unreadable, not an XML plist, or the key is missing or not a string.
QString PlistString(const QString& fileName, const char* key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return QString();
    const pugi::xml_node dict = doc.child("plist").child("dict");
    // A property list stores a dictionary as siblings, <key>K</key><string>V</string>, so the
    // value is the next element after its key. Only direct children are visited, so a key of the
    // same name in a nested dictionary is not found.
    for (pugi::xml_node node = dict.first_child(); node; node = node.next_sibling()) {
        // The string_view makes this a comparison of contents; comparing the plain char pointers
        // would compare addresses.
        if (std::string_view(node.name()) != "key" || std::string_view(node.child_value()) != key)
            continue;
        // Nodes that are not elements, such as text or comments, may stand between key and value
        // and are stepped over.
        pugi::xml_node value = node.next_sibling();
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (!value || std::string_view(value.name()) != "string")
            return QString();
        return QString::fromUtf8(value.child_value());
    }
    return QString();
}

QString BundleVersion(const QString& bundleFolder)
{
    return PlistString(QDir(bundleFolder).filePath(QStringLiteral("Contents/Info.plist")), "CFBundleVersion");
}

qint32 GroupNumber(const QString& group)
{
    // Groups after the first carry their dot: ".15" gives "15". In "3" no dot is found, so
    // lastIndexOf returns -1 and the whole text is kept.
    const QString digits = group.mid(group.lastIndexOf(QLatin1Char('.')) + 1);
    bool ok = false;
    const qint32 value = digits.toInt(&ok, 10);
    // An empty group, or a number too large for 32 bits, counts as 0.
    return ok ? value : 0;
}

} // namespace

QString TquilUtil_ApplicationVersion::Version_AsString(const QString& executable_FQFilename_or_Bundle_FQFolder)
{
    const QString path = Zolt::Trim(executable_FQFilename_or_Bundle_FQFolder);
    if (path.isEmpty()) {
        // The program's own bundle: <name>.app/Contents/MacOS/<executable>.
        if (QCoreApplication::instance()) {
            // The first cdUp leads from MacOS to Contents, the second to the .app folder. The
            // directory of the executable is known only while an application object exists, hence
            // the test before.
            QDir bundle(QCoreApplication::applicationDirPath());
            if (bundle.cdUp() && bundle.cdUp() && bundle.dirName().endsWith(QLatin1String(".app"))
                && QFileInfo::exists(bundle.filePath(QStringLiteral("Contents/Info.plist"))))
                return BundleVersion(bundle.path());
        }
        return QStringLiteral(TOVRA_VERSION);
    }
    if (!QFileInfo(path).isDir())
        return QString();
    return BundleVersion(path);
}

void TquilUtil_ApplicationVersion::Split(const QString& version, qint32& major, qint32& minor, qint32& release,
                                         qint32& build)
{
    TFourIntArray ints;
    Split(version, ints);
    major = ints[0];
    minor = ints[1];
    release = ints[2];
    build = ints[3];
}

void TquilUtil_ApplicationVersion::Split(const QString& version, TFourIntArray& ints)
{
    ints = {0, 0, 0, 0};
    // The pattern is not anchored, so the first run of digits starts the version: "v2.10.3-rc1"
    // gives 2, 10, 3, 0. A fifth part, as in "1.2.3.4.5", is ignored.
    TRegularExpression re(QStringLiteral("(\\d+)(\\.\\d+)?(\\.\\d+)?(\\.\\d+)?"), roNone);
    if (!re.Exec(version))
        return;
    // Parts that the text lacks keep the 0 set above, so "7.4" becomes 7, 4, 0, 0.
    for (int group = 1; group <= 4 && group < re.MatchCount(); ++group)
        ints[size_t(group - 1)] = GroupNumber(re.GetMatch(group));
}

qint32 TquilUtil_ApplicationVersion::Compare(const QString& left, const QString& right)
{
    TFourIntArray a, b;
    Split(Zolt::Trim(left), a);
    Split(Zolt::Trim(right), b);
    for (size_t i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

bool TquilUtil_ApplicationVersion::Compare(const QString& versionA, TCompareApplicationVersion comparison,
                                           const QString& versionB)
{
    // The cases below test for exactly 1 and -1, so the other Compare must keep returning only -1,
    // 0 or 1.
    const qint32 result = Compare(versionA, versionB);
    switch (comparison) {
    case cavGreaterThan: return result == 1;
    case cavLessThan: return result == -1;
    case cavEquals: return result == 0;
    case cavNotEquals: return result != 0;
    }
    // Reached only by a value outside the four listed cases.
    return false;
}

// "macOS", 14, 2, 1 and "x86_64" give "macOS (Version 14.2.1) on Intel (x64)". An architecture not
// listed here adds no suffix.
QString TquilUtil_ApplicationVersion::OSDescriptionFor(const QString& systemName, qint32 major, qint32 minor,
                                                       qint32 patch, const QString& cpuArchitecture)
{
    QString text = QStringLiteral("%1 (Version %2.%3.%4)").arg(systemName).arg(major).arg(minor).arg(patch);
    if (cpuArchitecture == QLatin1String("i386"))
        text += QStringLiteral(" on Intel (x86)");
    else if (cpuArchitecture == QLatin1String("x86_64"))
        text += QStringLiteral(" on Intel (x64)");
    else if (cpuArchitecture == QLatin1String("arm"))
        text += QStringLiteral(" on ARM (32-bit)");
    return text;
}

QString TquilUtil_ApplicationVersion::OSDescription()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    QString name;
    TFourIntArray numbers{0, 0, 0, 0};
    if (os.type() != QOperatingSystemVersion::Unknown) {
        name = os.name();
        // Qt reports a version part it does not know as -1, which is shown as 0.
        numbers = {qMax(os.majorVersion(), 0), qMax(os.minorVersion(), 0), qMax(os.microVersion(), 0), 0};
    } else {
        // Linux and the like: the distribution's name with the kernel's version numbers.
        name = QSysInfo::prettyProductName();
        // A kernel version such as "6.8.0-45-generic" gives 6, 8, 0; the match ends at the dash.
        Split(QSysInfo::kernelVersion(), numbers);
    }
    return OSDescriptionFor(name, numbers[0], numbers[1], numbers[2], QSysInfo::currentCpuArchitecture());
}
