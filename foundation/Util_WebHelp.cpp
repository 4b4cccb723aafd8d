/*
 * Builds a help article's URL from the installation settings and passes it to
 * TLaunchShellApp::OpenBrowser; the named openers just supply a fixed slug to Open.
 */
#include "foundation/Util_WebHelp.h"

#include "foundation/Util_LaunchShellApp.h"
#include "foundation/Zolt_InstallationSettings.h"

QString TutilWebHelp::ArticleUrl(const QString& slug)
{
    return TInstallationSettings::Instance().HelpSiteBaseUrl + QStringLiteral("/support/article/") + slug;
}

bool TutilWebHelp::Open(const QString& slug)
{
    // ArticleUrl reads the settings and has no catch of its own, so it is called inside the try.
    try {
        return TLaunchShellApp::OpenBrowser(ArticleUrl(slug));
    } catch (...) {
        return false;
    }
}

bool TutilWebHelp::Receiver_General()
{
    return Open(QStringLiteral("kerno-receiver-general"));
}

bool TutilWebHelp::Receiver_Config_General()
{
    return Open(QStringLiteral("kerno-receiver-config-general"));
}
