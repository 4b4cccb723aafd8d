/*
 * Turns two environment texts into the overrides of one run, with the parsing kept apart from the
 * environment lookup so that it also works on plain values.
 */
#include "model/Data_RunOverrides.h"

#include "foundation/Zolt_Common.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

TRunOverrides TRunOverrides::FromEnvironment()
{
    return FromValues(qEnvironmentVariable("TOVRA_CONFIG_DIR"),
                      qEnvironmentVariable("TOVRA_SERVER_BASE_URL"));
}

TRunOverrides TRunOverrides::FromValues(const QString& configFolder, const QString& serverBaseUrl)
{
    TRunOverrides o;
    const QString folder = Zolt::Trim(configFolder);
    // A relative folder is resolved against the current working directory of the process.
    if (!folder.isEmpty())
        o.ConfigFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    QString url = Zolt::Trim(serverBaseUrl);
    // A path ending in "x//" ends in "x", while "/" alone becomes empty and counts as not set,
    // without a Problem.
    while (url.endsWith(QChar(u'/')))
        url.chop(1);
    if (!url.isEmpty()) {
        const QUrl u(url, QUrl::StrictMode);
        const QString scheme = u.scheme().toLower();
        if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
            u.host().isEmpty() || !u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment()) {
            o.Problem = QStringLiteral("TOVRA_SERVER_BASE_URL is not a usable server address "
                                       "(http:// or https:// with a host; no user, query or fragment)");
        } else {
            o.ServerBaseURL = url;
        }
    }
    return o;
}
