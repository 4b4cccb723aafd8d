// What every benchmark sets up before it measures: the development installation settings
// (unless the caller names other ones), loaded at once.
#pragma once

#include "foundation/Zolt_InstallationSettings.h"
#include "support/main/test_environment.h"

#include <QString>
#include <cstdio>

namespace BenchEnvironment {

// False, with the reason on stderr, when the installation settings do not load.
inline bool LoadInstallation()
{
    TestEnvironment::Default("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    QString error;
    if (!TInstallationSettings::EnsureLoaded(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace BenchEnvironment
