// The run's overrides from the environment.
#include "model/Data_RunOverrides.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(RunOverrides, ValuesThatAreUsedAndValuesThatAreNot)
{
    // Each row passes only a URL, with no folder. Blank input gives neither a URL nor a problem,
    // so "not set" stays distinct from "set but refused".
    const struct {
        const char* Url;
        const char* Expected;   // "" = not used
        bool Problem;
    } cases[] = {
        {"", "", false},
        {"   ", "", false},
        {"http://127.0.0.1:8470", "http://127.0.0.1:8470", false},
        {" https://events.example/api/ ", "https://events.example/api", false},
        {"ftp://events.example", "", true},
        {"events.example", "", true},
        {"https://user:pw@events.example", "", true},
        {"https://events.example/?x=1", "", true},
        {"https://events.example/#top", "", true},
    };
    for (const auto& c : cases) {
        const TRunOverrides o = TRunOverrides::FromValues(QString(), QString::fromUtf8(c.Url));
        EXPECT_EQ(o.ServerBaseURL, QString::fromUtf8(c.Expected)) << c.Url;
        EXPECT_EQ(!o.Problem.isEmpty(), c.Problem) << c.Url;
        // The row with "user:pw@" must report a problem without repeating what stands before the
        // host.
        EXPECT_FALSE(o.Problem.contains(QStringLiteral("pw"))) << "a credential in the message";
    }

    // The folder is trimmed, made absolute against the current directory and cleaned: run in
    // /work, " relative/cfg/ " becomes /work/relative/cfg.
    const TRunOverrides folder = TRunOverrides::FromValues(QStringLiteral(" relative/cfg/ "), QString());
    EXPECT_TRUE(folder.HasConfigFolder());
    EXPECT_EQ(folder.ConfigFolder, QDir::cleanPath(QDir::current().absoluteFilePath("relative/cfg")));
    EXPECT_FALSE(TRunOverrides::FromValues(QString(), QString()).HasConfigFolder());
}

TEST(RunOverrides, ReadFromTheEnvironment)
{
    qputenv("TOVRA_CONFIG_DIR", "/tmp/tovra-cfg");
    qputenv("TOVRA_SERVER_BASE_URL", "http://127.0.0.1:9999/");
    const TRunOverrides o = TRunOverrides::FromEnvironment();
    // Environment variables belong to the whole process, so they are removed before the checks.
    // The last check also depends on this: a second read must look at the environment again and
    // find no URL.
    qunsetenv("TOVRA_CONFIG_DIR");
    qunsetenv("TOVRA_SERVER_BASE_URL");
    EXPECT_EQ(o.ConfigFolder, QStringLiteral("/tmp/tovra-cfg"));
    EXPECT_EQ(o.ServerBaseURL, QStringLiteral("http://127.0.0.1:9999"));
    EXPECT_FALSE(TRunOverrides::FromEnvironment().HasServerBaseURL());
}

} // namespace
