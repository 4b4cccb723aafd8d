// What the password and accommodation PIN prompts share: a caption over one hidden entry
// with its show/hide button, then Cancel and OK (the default). The entry has the focus;
// OK stays enabled until the entry first changes and from then on only while the trimmed
// entry is not empty. Escape closes with Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormSecretPrompt : public QDialog {
    Q_OBJECT
public:
    // Shows the prompt modally; true when it closed with OK.
    bool Execute();

protected:
    // entryName names the controls: lbl<entryName>, txt<entryName>, btn<entryName>ShowHide.
    TFormSecretPrompt(QWidget* parent, const QString& objectName, const QString& title, const QString& caption,
                      const QString& entryName);

    // The entry without surrounding white space.
    QString Entry() const;

private:
    static constexpr int kWidth = 340;
    void btnShowHideClick();
    void txtChangeTracking();

    QLabel* FLblEntry;
    QLineEdit* FTxtEntry;
    QPushButton* FBtnShowHide;
    QPushButton* FBtnCancel;
    QPushButton* FBtnOK;
};
