// TdlgAbout: the About box. Created once with the main window and kept hidden between
// showings; every showing refreshes the rights notice, the version and the host text.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TdlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit TdlgAbout(QWidget* parent = nullptr);

    // Set by the main window before each showing: the configured server base URL.
    QLabel* txtServerBaseURL() const { return FTxtServerBaseURL; }
    void SetServerBaseURL(const QString& url);

protected:
    void showEvent(QShowEvent* event) override;   // FormShow

private:
    void FormShow();

    QLabel* FLabel1;
    QLabel* FLblCopyright;
    QLabel* FLblVersion;
    QLabel* FLblOSDescription;
    QLabel* FTxtServerBaseURL;
    QPushButton* FBtnClose;
};
