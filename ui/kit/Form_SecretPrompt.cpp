/*
 * Builds a fixed-size modal prompt for one hidden text and reports whether it was confirmed.
 * Execute runs it through the dialog service, and the buttons close it with the result that
 * Execute compares. Entry supplies the trimmed text both to derived classes and to the check that
 * enables OK, so the two agree on what counts as empty.
 */
#include "ui/kit/Form_SecretPrompt.h"

#include "foundation/Zolt_Common.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormSecretPrompt::TFormSecretPrompt(QWidget* parent, const QString& objectName, const QString& title,
                                     const QString& caption, const QString& entryName)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    // CustomizeWindowHint switches off the default title bar hints, so the ones wanted are named
    // one by one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    FLblEntry = new QLabel(caption, this);
    FLblEntry->setObjectName(QStringLiteral("lbl") + entryName);
    FTxtEntry = new QLineEdit(this);
    FTxtEntry->setObjectName(QStringLiteral("txt") + entryName);
    FTxtEntry->setEchoMode(QLineEdit::Password);
    FLblEntry->setBuddy(FTxtEntry);
    FBtnShowHide = new QPushButton(QStringLiteral("\u25CF/A"), this);
    FBtnShowHide->setObjectName(QStringLiteral("btn") + entryName + QStringLiteral("ShowHide"));
    NameSymbolButton(FBtnShowHide, QStringLiteral("Show or hide ") + caption);
    FBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FBtnOK = new QPushButton(QStringLiteral("OK"), this);
    FBtnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in the entry presses OK, and does nothing while OK is disabled.
    FBtnOK->setDefault(true);

    // The caption close above its entry; the buttons below with the usual margins.
    auto* entry = new QHBoxLayout;
    entry->addWidget(FTxtEntry, 1);
    entry->addWidget(FBtnShowHide);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnCancel);
    buttons->addWidget(FBtnOK);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(0);
    outer->addWidget(FLblEntry);
    outer->addSpacing(4);
    outer->addLayout(entry);
    outer->addSpacing(16);
    outer->addLayout(buttons);
    outer->activate();
    // The width is constant, but the height comes from the layout and so follows the font and
    // style in use. It must be taken after the layout is filled.
    setFixedSize(kWidth, outer->totalSizeHint().height());
    SetTabChain({FTxtEntry, FBtnShowHide, FBtnCancel, FBtnOK});

    connect(FBtnShowHide, &QPushButton::clicked, this, &TFormSecretPrompt::btnShowHideClick);
    // textChanged also fires when code sets the text, so filling the entry from a program updates
    // OK as typing does.
    connect(FTxtEntry, &QLineEdit::textChanged, this, &TFormSecretPrompt::txtChangeTracking);
    connect(FBtnOK, &QPushButton::clicked, this, [this] { done(ModalResult::OK); });
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    // The Escape key closes with Cancel as well (QDialog::reject).

    // FormCreate: the focus to the edit. OK keeps its design state, enabled, until the
    // entry first changes.
    FTxtEntry->setFocus();
}

bool TFormSecretPrompt::Execute()
{
    // Repeated here because a prompt run a second time may have left the focus on a button.
    FTxtEntry->setFocus();
    return Seams::ExecDialog(this) == ModalResult::OK;
}

QString TFormSecretPrompt::Entry() const
{
    // Since OK starts enabled, an untouched prompt can be confirmed with this empty; callers must
    // allow for that.
    return Zolt::Trim(FTxtEntry->text());
}

void TFormSecretPrompt::btnShowHideClick()
{
    // Changes only how the text is displayed; the text stays, so OK keeps its state.
    FTxtEntry->setEchoMode(FTxtEntry->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

void TFormSecretPrompt::txtChangeTracking()
{
    // Two spaces trim to nothing and disable OK, while " 12 " trims to "12" and enables it.
    FBtnOK->setEnabled(!Entry().isEmpty());
}
