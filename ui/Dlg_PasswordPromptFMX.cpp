/*
 * Prompts for a password and reports whether the user confirmed it, leaving any checking to the
 * caller. The constructor wires the widgets, Execute blocks until a button or Escape ends the
 * dialog, and Password() then reads the edit, which still holds its text. Editing drives the state
 * of OK; the show/hide button affects the display alone.
 */
#include "ui/Dlg_PasswordPromptFMX.h"

#include "foundation/Zolt_Common.h"
#include "ui/Form_Common.h"
#include "ui/Form_Seams.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgPasswordPrompt::TdlgPasswordPrompt(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgPasswordPrompt"));
    setWindowTitle(QStringLiteral("Enter Password"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    FLblPassword = new QLabel(QStringLiteral("Password"), this);
    FLblPassword->setObjectName(QStringLiteral("lblPassword"));
    FTxtPassword = new QLineEdit(this);
    FTxtPassword->setObjectName(QStringLiteral("txtPassword"));
    // Starts masked; btnPasswordShowHideClick relies on this mode to decide which way to switch.
    FTxtPassword->setEchoMode(QLineEdit::Password);
    FBtnPasswordShowHide = new QPushButton(QStringLiteral("\u25CF/A"), this);
    FBtnPasswordShowHide->setObjectName(QStringLiteral("btnPasswordShowHide"));
    FBtnPasswordShowHide->setAutoDefault(false);
    // Clicking the button leaves the keyboard focus where it was, so typing can go on after the
    // text is revealed or masked.
    FBtnPasswordShowHide->setFocusPolicy(Qt::NoFocus);
    FBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FBtnCancel->setAutoDefault(false);
    FBtnOK = new QPushButton(QStringLiteral("OK"), this);
    FBtnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in the edit activates OK, since the other two buttons have auto-default turned off.
    // While OK is disabled, Enter does not confirm.
    FBtnOK->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(FLblPassword, 0, 0, 1, 2);
    grid->addWidget(FTxtPassword, 1, 0);
    grid->addWidget(FBtnPasswordShowHide, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnCancel);
    buttons->addWidget(FBtnOK);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    setFixedSize(340, 140);

    connect(FBtnPasswordShowHide, &QPushButton::clicked, this, &TdlgPasswordPrompt::btnPasswordShowHideClick);
    connect(FTxtPassword, &QLineEdit::textChanged, this, &TdlgPasswordPrompt::txtPasswordChangeTracking);
    connect(FBtnOK, &QPushButton::clicked, this, [this] { done(ModalResult::OK); });
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    // The Escape key closes with Cancel as well (QDialog::reject).

    // FormCreate: the focus to the edit. OK keeps its design state, enabled, until the
    // entry first changes.
    FTxtPassword->setFocus();
}

// Focus is set again because a reused dialog may have been left with it on a button. Cancel and
// Escape both give false.
bool TdlgPasswordPrompt::Execute()
{
    FTxtPassword->setFocus();
    return Seams::ExecDialog(this) == ModalResult::OK;
}

QString TdlgPasswordPrompt::Password() const
{
    // Spaces at either end are dropped, so " a b " is returned as "a b"; a password cannot begin
    // or end with white space here.
    return Zolt::Trim(FTxtPassword->text());
}

void TdlgPasswordPrompt::btnPasswordShowHideClick()
{
    // Any mode other than Password switches back to Password, so two clicks restore the masked
    // display.
    FTxtPassword->setEchoMode(FTxtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

void TdlgPasswordPrompt::txtPasswordChangeTracking()
{
    // Runs on every text change, so clearing the edit disables OK again, and an entry of white
    // space alone counts as empty.
    FBtnOK->setEnabled(!Zolt::Trim(FTxtPassword->text()).isEmpty());
}
