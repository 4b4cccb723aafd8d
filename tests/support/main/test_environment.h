// What every test program pins before Qt or a test reads it, so that a test binary run on
// its own (build/tests/<name>) behaves as it does under ctest: the time zone and locale the
// date and time tests expect, the development installation settings (unless the caller
// names other ones) and, for widget tests, the offscreen platform (unless one is named).
#pragma once

#include <stdlib.h>
#include <time.h>

namespace TestEnvironment {

// Sets name to value unless the caller has given it a value of its own.
inline void Default(const char* name, const char* value)
{
    const char* given = ::getenv(name);
    if (given == nullptr || *given == '\0')
        ::setenv(name, value, 1);
}

inline void Pin(bool widgets)
{
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    Default("TOVRA_INSTALLATION_FILE", TOVRA_SOURCE_DIR "/config/installation.dev.ini");
    if (widgets)
        Default("QT_QPA_PLATFORM", "offscreen");
}

} // namespace TestEnvironment
