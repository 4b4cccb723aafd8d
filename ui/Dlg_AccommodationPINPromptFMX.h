// TdlgAccommodationPINPrompt ("Accommodation PIN"): asks for an event's accommodation PIN
// before accommodation details are shown; the caller compares it.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QLabel;

class TdlgAccommodationPINPrompt : public QDialog {
    Q_OBJECT
public:
    explicit TdlgAccommodationPINPrompt(QWidget* parent = nullptr);

    // Shows the prompt modally; true when it closed with OK.
    bool Execute();
    // The entry without surrounding white space.
    QString AccommodationPIN() const;

private:
    void btnAccommodationPINShowHideClick();
    void txtAccommodationPINChangeTracking();

    QLabel* FLblAccommodationPIN;
    QLineEdit* FTxtAccommodationPIN;
    QPushButton* FBtnAccommodationPINShowHide;
    QPushButton* FBtnCancel;
    QPushButton* FBtnOK;
};
