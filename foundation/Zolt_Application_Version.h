// TquilUtil_ApplicationVersion: the program's version text, splitting and comparing version
// texts, and a one-line description of the operating system.
#pragma once

#include <QString>
#include <array>

// Major, Minor, Release, Build.
using TFourIntArray = std::array<qint32, 4>;

enum TCompareApplicationVersion { cavGreaterThan = 0, cavLessThan = 1, cavEquals = 2, cavNotEquals = 3 };

class TquilUtil_ApplicationVersion {
public:
    // "CFBundleVersion" of an application bundle's Contents/Info.plist. After trimming: empty
    // selects the program's own bundle, or the build's version (TOVRA_VERSION) when the
    // program does not run from one; otherwise the argument must be an existing bundle
    // folder. A file, a missing folder or a bundle without the key gives the empty text.
    static QString Version_AsString(const QString& executable_FQFilename_or_Bundle_FQFolder);

    // The numbers of the first "digits(.digits){0,3}" in version; zeros for what is missing.
    static void Split(const QString& version, qint32& major, qint32& minor, qint32& release, qint32& build);
    static void Split(const QString& version, TFourIntArray& ints);

    // 1 when left (trimmed) is the higher version, -1 the lower, 0 equal in all four numbers.
    static qint32 Compare(const QString& left, const QString& right);
    static bool Compare(const QString& versionA, TCompareApplicationVersion comparison, const QString& versionB);

    // "<system> (Version a.b.c)" plus the processor suffix of this machine.
    static QString OSDescription();
    // The same text for given parts; cpuArchitecture as QSysInfo::currentCpuArchitecture().
    static QString OSDescriptionFor(const QString& systemName, qint32 major, qint32 minor, qint32 patch,
                                    const QString& cpuArchitecture);
};
