/*
 * Shows the code, password and accommodation PIN of a newly created event and saves them as
 * receipt files before the user can close the dialog. Execute works on its own copy, FEvent: it
 * writes an HTML page if the event has no receipt URL, fills the fields, writes the text receipt
 * and then runs modally. The HTML step must come before the text one, because the text lists the
 * URL that step sets. Failures while writing are swallowed, so the values still appear on screen.
 * Closing depends on the cbxOK tick, which done and closeEvent both check.
 */
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Payment_Data.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Receipt.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Read-only instead of disabled, so the user can still select the value and copy it.
QLineEdit* NewReadOnlyEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

TdlgPaymentReceipt_EventCreate::TdlgPaymentReceipt_EventCreate(QWidget* owner)
    : QDialog(owner), FEvent(std::make_unique<TDO_Event>())
{
    // FormCreate
    setObjectName(QStringLiteral("dlgPaymentReceipt_EventCreate"));
    setWindowTitle(QStringLiteral("Transaction Receipt"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Transaction Complete"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, TFormCommon::kHeaderHeight + 20, 24, 16);
    root->setSpacing(10);

    lblEventCreated = NewLabel(this, QStringLiteral("lblEventCreated"),
                               QStringLiteral("<b>EVENT CREATED</b>"), Qt::RichText);
    SetLabelColor(lblEventCreated, 0xFF228B22u);
    QFont big = lblEventCreated->font();
    big.setPointSize(16);
    lblEventCreated->setFont(big);
    root->addWidget(lblEventCreated, 0, Qt::AlignHCenter);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    lblEventName = NewLabel(this, QStringLiteral("lblEventName"), QStringLiteral("Event Name"), Qt::RichText);
    txtEventName = NewLabel(this, QStringLiteral("txtEventName"), QString(), Qt::PlainText);
    // A long name must not widen the fixed-size dialog: with no wrapping and an ignored width hint
    // the label takes the column's width and the rest is cut off. Plain text format shows markup
    // in a name literally.
    txtEventName->setWordWrap(false);
    txtEventName->setMinimumWidth(10);
    txtEventName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblEventID = NewLabel(this, QStringLiteral("lblEventID"), QStringLiteral("Event Code"), Qt::RichText);
    txtEventID = NewReadOnlyEdit(this, QStringLiteral("txtEventID"));
    lvlEventPassword = NewLabel(this, QStringLiteral("lvlEventPassword"), QStringLiteral("Password"), Qt::RichText);
    txtEventPassword = NewReadOnlyEdit(this, QStringLiteral("txtEventPassword"));
    lblEventAccommPIN = NewLabel(this, QStringLiteral("lblEventAccommPIN"), QStringLiteral("Accomm. PIN"),
                                 Qt::RichText);
    txtEventAccommPIN = NewReadOnlyEdit(this, QStringLiteral("txtEventAccommPIN"));
    lblEventID->setBuddy(txtEventID);
    lvlEventPassword->setBuddy(txtEventPassword);
    lblEventAccommPIN->setBuddy(txtEventAccommPIN);
    grid->addWidget(lblEventName, 0, 0);
    grid->addWidget(txtEventName, 0, 1);
    grid->addWidget(lblEventID, 1, 0);
    grid->addWidget(txtEventID, 1, 1);
    grid->addWidget(lvlEventPassword, 2, 0);
    grid->addWidget(txtEventPassword, 2, 1);
    grid->addWidget(lblEventAccommPIN, 3, 0);
    grid->addWidget(txtEventAccommPIN, 3, 1);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);

    TMSFMXHTMLText1 = NewLabel(this, QStringLiteral("TMSFMXHTMLText1"),
                               QStringLiteral("<b><font color=\"#000000\">IMPORTANT &gt; Save Event Code and "
                                              "password!</font></b><br>These are on your receipt, so save that "
                                              "too.<br>If you forget them, they can't be recovered."),
                               Qt::RichText);
    TMSFMXHTMLText1->setWordWrap(true);
    root->addWidget(TMSFMXHTMLText1);

    auto* buttons = new QHBoxLayout;
    btnViewReceipt = new QPushButton(QStringLiteral("View receipt in browser..."), this);
    btnViewReceipt->setObjectName(QStringLiteral("btnViewReceipt"));
    btnCopyToClipboard = new QPushButton(QStringLiteral("Copy to clipboard"), this);
    btnCopyToClipboard->setObjectName(QStringLiteral("btnCopyToClipboard"));
    buttons->addWidget(btnViewReceipt);
    buttons->addWidget(btnCopyToClipboard);
    root->addLayout(buttons);

    cbxOK = new QCheckBox(QStringLiteral("Confirm you have saved the Event Code and password."), this);
    cbxOK->setObjectName(QStringLiteral("cbxOK"));
    root->addWidget(cbxOK);

    btnOK = new QPushButton(QStringLiteral("Close"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);   // Return closes once the confirmation is ticked
    root->addWidget(btnOK, 0, Qt::AlignRight);
    SetTabChain({txtEventID, txtEventPassword, txtEventAccommPIN, btnViewReceipt, btnCopyToClipboard, cbxOK, btnOK});

    connect(btnViewReceipt, &QPushButton::clicked, this, [this] { btnViewReceiptClick(); });
    connect(btnCopyToClipboard, &QPushButton::clicked, this, [this] { btnCopyToClipboardClick(); });
    connect(cbxOK, &QCheckBox::toggled, this, [this] { cbxOKChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });

    // toggled has not fired yet, so this call brings btnOK in line with the unticked box.
    cbxOKChange();
    setFixedSize(520, 430);
}

TdlgPaymentReceipt_EventCreate::~TdlgPaymentReceipt_EventCreate() = default;

// ---- files ----------------------------------------------------------------------------

QString TdlgPaymentReceipt_EventCreate::ReceiptsFolder()
{
    return TDO_ClientConfig::ConfigFolder() + QStringLiteral("Your Events/");
}

// Names the files after the event code, or after the local time if the code is blank. With no
// code, 5 March 2024 at 09:07:02 gives Event-20240305-090702; the zero padding keeps such names
// the same length and in time order when sorted.
QString TdlgPaymentReceipt_EventCreate::ReceiptBaseName(const QString& eventID, TDateTime nowLocal)
{
    const QString id = Zolt::Trim(eventID);
    if (!id.isEmpty())
        return Zolt::SafeFileName(id);
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(nowLocal, y, mo, d, h, mi, s, ms);
    const QLatin1Char zero('0');
    return QStringLiteral("Event-%1%2%3-%4%5%6")
        .arg(y, 4, 10, zero)
        .arg(mo, 2, 10, zero)
        .arg(d, 2, 10, zero)
        .arg(h, 2, 10, zero)
        .arg(mi, 2, 10, zero)
        .arg(s, 2, 10, zero);
}

// Shared by the text file and the clipboard, so a line added here shows up in both. The URL is
// read at call time, and its line stays, without a value, when there is no receipt page.
QStringList TdlgPaymentReceipt_EventCreate::BuildTextReceipt() const
{
    return {
        QStringLiteral("Event Name: ") + FEvent->Name(),
        QStringLiteral("Event Code: ") + FEvent->ID_Pretty(),
        QStringLiteral("Password: ") + FEvent->Password(),
        QStringLiteral("Accommodation PIN: ") + FEvent->AccommPIN(),
        QStringLiteral("Receipt URL: ") + FEvent->PaymentCharge()->ReceiptUrl(),
    };
}

void TdlgPaymentReceipt_EventCreate::BuildHtmlReceipt(const QString& folder, const QString& baseName)
{
    // A failure anywhere here leaves the receipt URL empty and the dialog goes on.
    try {
        const TDO_Coupon_HtmlTool tool;
        const QStringList page = tool.ReceiptFor_CreateEvent(
            FEvent->PaymentCharge()->ID(), FormReceipt::UtcStamp(FEvent->CreatedUTC()), FEvent->Name(),
            FEvent->ID_Pretty(), FEvent->Password(), FEvent->AccommPIN());
        // The suffix keeps the page apart from the text receipt, which uses the same base name
        // with .txt.
        const QString path = FormReceipt::WriteOwnerOnly(folder, baseName + QStringLiteral("-Receipt.htm"), page);
        if (path.isEmpty())
            return;
        // Reached after a successful write, so both fields name a page that exists. The URL is
        // kept separately from the event so that MayOpenReceiptUrl can later recognise this exact
        // string as the dialog's own page.
        FHtmlReceiptFile = path;
        FWrittenReceiptUrl = FormReceipt::FileUrlFor(QFileInfo(path).absoluteFilePath());
        FEvent->PaymentCharge()->SetReceiptUrl(FWrittenReceiptUrl);
    } catch (...) {
    }
}

void TdlgPaymentReceipt_EventCreate::WriteTextReceipt(const QString& folder, const QString& baseName)
{
    try {
        QStringList lines = BuildTextReceipt();
        // Added here and not in BuildTextReceipt, so the time of saving appears in the file but
        // not in copied text.
        lines.prepend(QStringLiteral("Saved: ") + FormReceipt::SavedStamp(ZoltTime::NowLocal()));
        FTextReceiptFile = FormReceipt::WriteOwnerOnly(folder, baseName + QStringLiteral(".txt"), lines);
    } catch (...) {
    }
}

// ---- run ------------------------------------------------------------------------------

void TdlgPaymentReceipt_EventCreate::Execute(TDO_ClientConfig* config, const TDO_Event* event)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    // Working on a copy lets BuildHtmlReceipt set a receipt URL without touching the caller's
    // event.
    FEvent->Duplicate(event);
    FTextReceiptFile.clear();
    FHtmlReceiptFile.clear();
    // A URL left from an earlier run would still count as this run's own page in
    // MayOpenReceiptUrl.
    FWrittenReceiptUrl.clear();

    QString folder;
    QString baseName;
    // If the folder can't be determined it stays empty, which skips both writes below; the dialog
    // then still shows the values.
    try {
        folder = ReceiptsFolder();
        baseName = ReceiptBaseName(FEvent->ID(), ZoltTime::NowLocal());
    } catch (...) {
    }

    // A URL the event already carries is kept, and no page is written in that case.
    if (FEvent->PaymentCharge()->ReceiptUrl().isEmpty() && !folder.isEmpty())
        BuildHtmlReceipt(folder, baseName);

    txtEventName->setText(FEvent->Name());
    txtEventID->setText(FEvent->ID_Pretty());
    txtEventPassword->setText(FEvent->Password());
    txtEventAccommPIN->setText(FEvent->AccommPIN());
    // setText leaves the cursor at the end, so a value wider than its field would show its tail
    // instead of its beginning.
    for (QLineEdit* e : {txtEventID, txtEventPassword, txtEventAccommPIN})
        e->setCursorPosition(0);

    // Only a receipt that may be opened gets the button.
    btnViewReceipt->setVisible(MayOpenReceiptUrl(FEvent->PaymentCharge()->ReceiptUrl()));

    // A reused dialog asks for a new confirmation. The direct call covers a box that was already
    // unticked, where setChecked emits nothing.
    cbxOK->setChecked(false);
    cbxOKChange();

    if (!folder.isEmpty())
        WriteTextReceipt(folder, baseName);

    // The files are written by now, so they do not depend on how or when the dialog is closed.
    Seams::ExecDialog(this);
}

// ---- handlers -------------------------------------------------------------------------

void TdlgPaymentReceipt_EventCreate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TdlgPaymentReceipt_EventCreate::FormShow()
{
    // isHidden reports what setVisible asked for in Execute, whether or not the dialog is on
    // screen yet, so the focus doesn't go to a button that was left out.
    if (!btnViewReceipt->isHidden())
        btnViewReceipt->setFocus();
    else
        btnCopyToClipboard->setFocus();
}

bool TdlgPaymentReceipt_EventCreate::MayOpenReceiptUrl(const QString& url) const
{
    if (url.isEmpty())
        return false;
    // The page this run wrote, or a web page of the card provider: nothing else is handed
    // to the system's default handler.
    return (!FWrittenReceiptUrl.isEmpty() && url == FWrittenReceiptUrl) || FormReceipt::IsWebUrl(Zolt::Trim(url));
}

void TdlgPaymentReceipt_EventCreate::btnViewReceiptClick()
{
    // Uses the rule that decided the button's visibility, applied again to the URL as it is at the
    // time of the click.
    const QString url = FEvent->PaymentCharge()->ReceiptUrl();
    if (!MayOpenReceiptUrl(url))
        return;
    // The dialog's own URL goes out exactly as built; another one is trimmed, because the trimmed
    // form is what MayOpenReceiptUrl checked.
    Seams::OpenBrowser(url == FWrittenReceiptUrl ? url : Zolt::Trim(url));
}

void TdlgPaymentReceipt_EventCreate::btnCopyToClipboardClick()
{
    FormReceipt::CopyToClipboard(*FCommon, BuildTextReceipt());
}

void TdlgPaymentReceipt_EventCreate::cbxOKChange()
{
    btnOK->setEnabled(cbxOK->isChecked());
}

bool TdlgPaymentReceipt_EventCreate::FormCloseQuery() const
{
    return cbxOK->isChecked();
}

void TdlgPaymentReceipt_EventCreate::closeEvent(QCloseEvent* event)
{
    // Handles the window's close request, such as the title bar button. Once the box is ticked,
    // QDialog::closeEvent goes on to reject and so to done, where the same test passes.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TdlgPaymentReceipt_EventCreate::done(int result)
{
    // The Close button's accept and the Escape key's reject both end here. Returning without
    // calling the base keeps the dialog open and its modal loop running until the box is ticked.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}
