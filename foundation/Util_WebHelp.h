// TutilWebHelp: opens articles of the product's help site in the browser.
#pragma once

#include <QString>

class TutilWebHelp {
public:
    // The installation's help-site base URL + "/support/article/" + slug.
    static QString ArticleUrl(const QString& slug);
    // Opens that article; false when the installation settings cannot be read or the
    // browser could not be launched.
    static bool Open(const QString& slug);
    static bool Receiver_General();
    static bool Receiver_Config_General();
};
