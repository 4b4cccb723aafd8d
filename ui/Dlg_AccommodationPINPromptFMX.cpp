/*
 * Asks for a PIN in a small modal dialog and hands back the trimmed entry. Execute runs the dialog
 * and turns its result code into a bool, and the caller then reads AccommodationPIN(). Each edit
 * re-evaluates the OK button, and the show/hide button switches only how the text is displayed.
 * The entry stays in the edit after closing, so it can be read once Execute has returned.
 */
#include "ui/Dlg_AccommodationPINPromptFMX.h"

#include "foundation/Zolt_Common.h"
#include "ui/Form_Common.h"
#include "ui/Form_Seams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgAccommodationPINPrompt::TdlgAccommodationPINPrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgAccommodationPINPrompt"));
    setWindowTitle(QStringLiteral("Accommodation PIN"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    FLblAccommodationPIN = new QLabel(QStringLiteral("Enter the Accommodation PIN"), this);
    FLblAccommodationPIN->setObjectName(QStringLiteral("lblAccommodationPIN"));
    FTxtAccommodationPIN = new QLineEdit(this);
    FTxtAccommodationPIN->setObjectName(QStringLiteral("txtAccommodationPIN"));
    FTxtAccommodationPIN->setEchoMode(QLineEdit::Password);
    FBtnAccommodationPINShowHide = new QPushButton(QStringLiteral("\u25CF/A"), this);
    FBtnAccommodationPINShowHide->setObjectName(QStringLiteral("btnAccommodationPINShowHide"));
    // Push buttons in a dialog are auto-default unless told otherwise; turning it off here and on
    // Cancel leaves Enter to OK.
    FBtnAccommodationPINShowHide->setAutoDefault(false);
    // Without focus of its own, the button can be clicked while the caret stays in the edit.
    FBtnAccommodationPINShowHide->setFocusPolicy(Qt::NoFocus);
    FBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FBtnCancel->setAutoDefault(false);
    FBtnOK = new QPushButton(QStringLiteral("OK"), this);
    FBtnOK->setObjectName(QStringLiteral("btnOK"));
    FBtnOK->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(FLblAccommodationPIN, 0, 0, 1, 2);
    grid->addWidget(FTxtAccommodationPIN, 1, 0);
    grid->addWidget(FBtnAccommodationPINShowHide, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnCancel);
    buttons->addWidget(FBtnOK);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    setFixedSize(340, 140);

    connect(FBtnAccommodationPINShowHide, &QPushButton::clicked, this, &TdlgAccommodationPINPrompt::btnAccommodationPINShowHideClick);
    connect(FTxtAccommodationPIN, &QLineEdit::textChanged, this, &TdlgAccommodationPINPrompt::txtAccommodationPINChangeTracking);
    // The code passed to done() is what Execute compares, so both buttons must end the dialog with
    // a ModalResult value.
    connect(FBtnOK, &QPushButton::clicked, this, [this] { done(ModalResult::OK); });
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    // The Escape key closes with Cancel as well (QDialog::reject).

    // FormCreate: the focus to the edit. OK keeps its design state, enabled, until the
    // entry first changes.
    FTxtAccommodationPIN->setFocus();
}

// An entry from an earlier run is not cleared. True says only that OK was chosen: with OK enabled
// from the start, the entry may still be empty.
bool TdlgAccommodationPINPrompt::Execute()
{
    FTxtAccommodationPIN->setFocus();
    return Seams::ExecDialog(this) == ModalResult::OK;
}

QString TdlgAccommodationPINPrompt::AccommodationPIN() const
{
    return Zolt::Trim(FTxtAccommodationPIN->text());
}

void TdlgAccommodationPINPrompt::btnAccommodationPINShowHideClick()
{
    // The current echo mode is itself the state, so no separate flag can drift from what is
    // displayed; the text is unchanged.
    FTxtAccommodationPIN->setEchoMode(FTxtAccommodationPIN->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

void TdlgAccommodationPINPrompt::txtAccommodationPINChangeTracking()
{
    // Uses the same trimming as AccommodationPIN(): three spaces leave OK disabled, while " 42 "
    // enables it and is returned as "42".
    FBtnOK->setEnabled(!Zolt::Trim(FTxtAccommodationPIN->text()).isEmpty());
}
