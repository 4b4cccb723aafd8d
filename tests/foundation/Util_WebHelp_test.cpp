/*
 * Proves that help articles open at the installation's help site base URL followed by
 * /support/article/ and the article name. A launcher put into TLaunchShellApp records each QUrl,
 * and what it returns comes back as the result of the call that opened the article.
 */
#include "foundation/Util_WebHelp.h"

#include "foundation/Util_LaunchShellApp.h"
#include "foundation/Zolt_InstallationSettings.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(WebHelp, OpensArticlesOfTheInstallationsHelpSite)
{
    QString error;
    ASSERT_TRUE(TInstallationSettings::EnsureLoaded(error)) << error.toStdString();
    TInstallationSettings settings = TInstallationSettings::Instance();
    settings.HelpSiteBaseUrl = "https://help.example.test";
    TInstallationSettings::SetInstanceForTests(settings);

    std::vector<QUrl> opened;
    bool answer = true;
    TLaunchShellApp::SetLauncher([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    });

    EXPECT_EQ(TutilWebHelp::ArticleUrl("abc"), "https://help.example.test/support/article/abc");
    EXPECT_TRUE(TutilWebHelp::Receiver_General());
    EXPECT_TRUE(TutilWebHelp::Receiver_Config_General());
    answer = false;
    EXPECT_FALSE(TutilWebHelp::Open("kerno-x"));
    // The launcher holds references to opened and answer, so it has to be removed before they go
    // out of scope.
    TLaunchShellApp::SetLauncher({});

    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl("https://help.example.test/support/article/kerno-receiver-general"));
    EXPECT_EQ(opened[1], QUrl("https://help.example.test/support/article/kerno-receiver-config-general"));
    EXPECT_EQ(opened[2], QUrl("https://help.example.test/support/article/kerno-x"));
}

} // namespace
