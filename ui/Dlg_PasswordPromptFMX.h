// TdlgPasswordPrompt ("Enter Password"): asks for one password. The caller creates it,
// runs Execute, reads Password and frees it.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QLabel;

class TdlgPasswordPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TdlgPasswordPrompt(QWidget* parent = nullptr);

    // Shows the prompt modally; true when it closed with OK.
    bool Execute();
    // The entry without surrounding white space.
    QString Password() const;

private:
    void btnPasswordShowHideClick();
    void txtPasswordChangeTracking();

    QLabel* FLblPassword;
    QLineEdit* FTxtPassword;
    QPushButton* FBtnPasswordShowHide;
    QPushButton* FBtnCancel;
    QPushButton* FBtnOK;
};
