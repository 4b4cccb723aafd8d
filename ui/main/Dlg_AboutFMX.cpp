/*
 * Builds the About box a single time, then refills and re-measures it as its texts change. The
 * constructor creates the labels and the button; the address arrives through SetServerBaseURL, the
 * other variable texts through FormShow when the box is shown. Both paths end in FitToContent: the
 * size is fixed, so a text changed without a new fit would keep the old box size.
 */
#include "ui/main/Dlg_AboutFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "ui/kit/Form_Common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TdlgAbout::TdlgAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgAbout"));
    setWindowTitle(QStringLiteral("About"));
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
    FLblVersion->setTextFormat(Qt::RichText);
    FLblVersion->setWordWrap(true);

    FLblOSDescription = new QLabel(this);
    FLblOSDescription->setObjectName(QStringLiteral("lblOSDescription"));
    FLblOSDescription->setTextFormat(Qt::RichText);
    FLblOSDescription->setWordWrap(true);   // host descriptions run long

    // The URL comes from the configuration file: shown as it is, never as markup.
    FTxtServerBaseURL = new QLabel(this);
    FTxtServerBaseURL->setObjectName(QStringLiteral("txtServerBaseURL"));
    FTxtServerBaseURL->setTextFormat(Qt::PlainText);
    FTxtServerBaseURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetLabelColor(FTxtServerBaseURL, 0xFF808080u);

    FBtnClose = new QPushButton(QStringLiteral("Close"), this);
    FBtnClose->setObjectName(QStringLiteral("btnClose"));
    FBtnClose->setDefault(true);
    // Ends the modal loop with this result and hides the box; the object itself stays and can be
    // shown again.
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
    FitToContent();
}

void TdlgAbout::FitToContent()
{
    // At least kMinWidth wide, wider for a server address that does not fit (an address
    // has nowhere to wrap), never wider than kMaxWidth; as high as the wrapped texts need.
    QLayout* l = layout();
    const QMargins m = l->contentsMargins();
    // The address label does not wrap, so its size hint is the full one-line width; the side
    // margins are added to get the width of the box.
    const int urlWidth = FTxtServerBaseURL->sizeHint().width() + m.left() + m.right();
    const int titleWidth = FLabel1->sizeHint().width() + m.left() + m.right();
    // With side margins of 24 + 24 and a narrower title, an address 500 wide gives 548; one of 200
    // gives 248, raised to 420; one of 700 gives 748, capped at 720.
    const int width = qBound(kMinWidth, qMax(urlWidth, titleWidth), kMaxWidth);
    // Drops cached sizes, so that the height below is measured from the current texts.
    l->invalidate();
    l->activate();
    // Wrapped labels grow taller as the box narrows, so the height is asked for the chosen width;
    // -1 selects the size hint instead.
    const int height = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : -1;
    setFixedSize(width, height > 0 ? height : l->totalSizeHint().height());
}

void TdlgAbout::SetServerBaseURL(const QString& url)
{
    FTxtServerBaseURL->setText(url);
    FitToContent();
}

void TdlgAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing;
    // skipping them leaves the box where the user moved it.
    if (!event->spontaneous()) {
        FormShow();
        FitToContent();
        CentreOnScreen(this);
    }
}

void TdlgAbout::FormShow()
{
    FLblCopyright->setText(TInstallationSettings::Instance().RightsNotice);
    // Only the value is escaped, so the bold tag still works as markup.
    FLblVersion->setText(QStringLiteral("<b>Version:</b> ")
                         + TquilUtil_ApplicationVersion::Version_AsString(QString()).toHtmlEscaped());
    FLblOSDescription->setText(QStringLiteral("<b>Host:</b> ")
                               + TquilUtil_ApplicationVersion::OSDescription().toHtmlEscaped());
}
