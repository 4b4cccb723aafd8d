/*
 * Builds a fixed-size About box whose labels are created once and filled at different times. The
 * rights notice, version and host text are read again whenever the application shows the dialog,
 * while the server URL is pushed in from outside and stays until it is set again. Values placed in
 * rich-text labels are escaped first; the rest go into plain-text labels.
 */
#include "ui/Dlg_AboutFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "ui/Form_Common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TdlgAbout::TdlgAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgAbout"));
    setWindowTitle(QStringLiteral("About"));
    // CustomizeWindowHint switches off the default title bar buttons, so only the hints listed
    // here apply and no minimize or maximize button is requested.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    new TFormCommon(this);   // the background

    FLabel1 = new QLabel(QStringLiteral("Tovra Praxen"), this);
    FLabel1->setObjectName(QStringLiteral("Label1"));
    QFont f = FLabel1->font();
    f.setPointSize(18);
    FLabel1->setFont(f);

    FLblCopyright = new QLabel(this);
    FLblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    FLblCopyright->setTextFormat(Qt::PlainText);
    FLblCopyright->setWordWrap(true);

    FLblVersion = new QLabel(this);
    FLblVersion->setObjectName(QStringLiteral("lblVersion"));
    // Rich text is needed for the bold caption, which is why FormShow escapes the value that
    // follows it.
    FLblVersion->setTextFormat(Qt::RichText);

    FLblOSDescription = new QLabel(this);
    FLblOSDescription->setObjectName(QStringLiteral("lblOSDescription"));
    FLblOSDescription->setTextFormat(Qt::RichText);

    // The URL comes from the configuration file: shown as it is, never as markup.
    FTxtServerBaseURL = new QLabel(this);
    FTxtServerBaseURL->setObjectName(QStringLiteral("txtServerBaseURL"));
    FTxtServerBaseURL->setTextFormat(Qt::PlainText);
    FTxtServerBaseURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetLabelColor(FTxtServerBaseURL, 0xFF808080u);

    FBtnClose = new QPushButton(QStringLiteral("Close"), this);
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    FBtnClose->setDefault(true);
    // done() hides the dialog without deleting it, so the same object can be shown again.
    connect(FBtnClose, &QPushButton::clicked, this, [this] { done(ModalResult::Close); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(FLabel1, 0, Qt::AlignHCenter);
    layout->addWidget(FLblCopyright);
    layout->addWidget(FLblVersion);
    layout->addWidget(FLblOSDescription);
    layout->addWidget(FTxtServerBaseURL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnClose);
    layout->addLayout(buttons);
    setFixedSize(420, 240);
}

// Showing the dialog does not refresh this text, so a changed URL must be passed in before the
// next showing.
void TdlgAbout::SetServerBaseURL(const QString& url)
{
    FTxtServerBaseURL->setText(url);
}

void TdlgAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; only showings started by the application reload the texts.
    if (!event->spontaneous())
        FormShow();
}

void TdlgAbout::FormShow()
{
    FLblCopyright->setText(TInstallationSettings::Instance().RightsNotice);
    // Escaping keeps the value from being read as markup: a version text "1<2" becomes "1&lt;2"
    // and is displayed as typed.
    FLblVersion->setText(QStringLiteral("<b>Version:</b> ")
                         + TquilUtil_ApplicationVersion::Version_AsString(QString()).toHtmlEscaped());
    FLblOSDescription->setText(QStringLiteral("<b>Host:</b> ")
                               + TquilUtil_ApplicationVersion::OSDescription().toHtmlEscaped());
}
