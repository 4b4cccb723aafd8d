// TdlgAbout: the About box. Created once with the main window and kept hidden between
// showings; every showing refreshes the rights notice, the version and the host text,
// fits the box to them and centres it on the screen.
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
    // The box as wide as its texts need within its bounds and as high as they wrap to.
    void FitToContent();

    static constexpr int kMinWidth = 420;
    static constexpr int kMaxWidth = 720;

    QLabel* FLabel1;
    QLabel* FLblCopyright;
    QLabel* FLblVersion;
    QLabel* FLblOSDescription;
    QLabel* FTxtServerBaseURL;
    QPushButton* FBtnClose;
};
