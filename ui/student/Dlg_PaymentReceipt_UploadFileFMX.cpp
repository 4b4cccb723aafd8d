/*
 * Shows the receipt for an uploaded file and stores copies of it on disk. Prepare takes over the
 * event and upload data, writes an HTML page if the charge has no receipt URL, fills the labels
 * and finally writes the text receipt; Execute does this and then runs the dialog. The receipt URL
 * held in FUpload links the parts: it decides whether the view button appears, and it goes into
 * both the text file and the clipboard text. The check box controls leaving, since it enables the
 * Close button and done() tests it again.
 */
#include "ui/student/Dlg_PaymentReceipt_UploadFileFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Receipt.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kReceiptsFolderName = "Your Uploads";

QString WithTrailingSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

} // namespace

// The controls are built once, with empty values; Prepare fills them and resets the confirmation
// for each run. FEvent and FUpload are created here so that Prepare has objects to duplicate into.
TdlgPaymentReceipt_UploadFile::TdlgPaymentReceipt_UploadFile(QWidget* owner)
    : QDialog(owner), FEvent(std::make_unique<TDO_Event>()), FUpload(std::make_unique<TDO_UploadedFile>())
{
    setObjectName(QStringLiteral("dlgPaymentReceipt_UploadFile"));
    setWindowTitle(QStringLiteral("Transaction Receipt"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    FCommon = new TFormCommon(this);
    FCommon->BuildHeader(QStringLiteral("Transaction Complete"));

    lblUploadSuccessful = NewLabel(this, "lblUploadSuccessful", QStringLiteral("UPLOAD SUCCESSFUL"), Qt::PlainText);
    QFont big = lblUploadSuccessful->font();
    big.setPointSize(18);
    big.setBold(true);
    lblUploadSuccessful->setFont(big);
    SetLabelColor(lblUploadSuccessful, 0xFF228B22u);   // forest green
    lblUploadSuccessful->setAlignment(Qt::AlignCenter);

    // The values come from event and upload data, so these labels use plain text and show any
    // markup in a name as it was typed.
    lblEventName = NewLabel(this, "lblEventName", QStringLiteral("Event Name"), Qt::PlainText);
    txtEventName = NewLabel(this, "txtEventName", QString(), Qt::PlainText);
    txtEventName->setMinimumWidth(1);
    txtEventName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // one line, cut at the edge
    lblEventID = NewLabel(this, "lblEventID", QStringLiteral("Event Code"), Qt::PlainText);
    txtEventID = NewLabel(this, "txtEventID", QString(), Qt::PlainText);
    lblExamineeID = NewLabel(this, "lblExamineeID", QStringLiteral("Exam ID"), Qt::PlainText);
    txtExamineeID = NewLabel(this, "txtExamineeID", QString(), Qt::PlainText);
    lblFileInfo = NewLabel(this, "lblFileInfo", QStringLiteral("File"), Qt::PlainText);
    txtFileInfo = NewLabel(this, "txtFileInfo", QString(), Qt::PlainText);
    lblServerUTC = NewLabel(this, "lblServerUTC", QStringLiteral("Received"), Qt::PlainText);
    txtServerUTC = NewLabel(this, "txtServerUTC", QString(), Qt::PlainText);
    for (QLabel* value : {txtEventName, txtEventID, txtExamineeID, txtFileInfo, txtServerUTC})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);

    txtInstructions1 = NewLabel(this, "txtInstructions1",
                                QStringLiteral("<b><span style=\"color:#000000\">IMPORTANT &gt; Save this info and "
                                               "your receipt.</span></b><br>Copy the info using the button below."
                                               "<br>It is also on your receipt, so save that too."),
                                Qt::RichText);
    txtInstructions1->setWordWrap(true);

    btnCopyToClipboard = new QPushButton(QStringLiteral("Copy info to clipboard"), this);
    btnCopyToClipboard->setObjectName(QStringLiteral("btnCopyToClipboard"));
    btnViewReceipt = new QPushButton(QStringLiteral("View receipt in browser..."), this);
    btnViewReceipt->setObjectName(QStringLiteral("btnViewReceipt"));
    cbxOK = new QCheckBox(QStringLiteral("Confirm you have saved your submittal info and receipt."), this);
    cbxOK->setObjectName(QStringLiteral("cbxOK"));
    btnOK = new QPushButton(QStringLiteral("Close"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);   // Return closes once the confirmation is ticked
    btnOK->setEnabled(false);

    // The same layout as the event-creation receipt: labels left-aligned in plain weight
    // before their values, the notice below them.
    auto* column = new QVBoxLayout(this);
    // The header is not part of this layout, so the top margin leaves its height free plus 16
    // pixels.
    column->setContentsMargins(24, TFormCommon::kHeaderHeight + 16, 24, 12);
    column->setSpacing(10);
    column->addWidget(lblUploadSuccessful);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    int row = 0;
    // Each pair becomes one row, with the label in column 0 and its value in column 1. A new value
    // needs a pair here as well as its line in Prepare.
    for (auto [label, value] : {std::pair{lblEventName, txtEventName}, std::pair{lblEventID, txtEventID},
                                std::pair{lblExamineeID, txtExamineeID}, std::pair{lblFileInfo, txtFileInfo},
                                std::pair{lblServerUTC, txtServerUTC}}) {
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // Spare width goes to the values, so the label column stays as narrow as its longest label.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addWidget(txtInstructions1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopyToClipboard);
    buttons->addWidget(btnViewReceipt);
    column->addLayout(buttons);
    column->addWidget(cbxOK);
    column->addWidget(btnOK, 0, Qt::AlignRight);
    SetTabChain({btnCopyToClipboard, btnViewReceipt, cbxOK, btnOK});
    setFixedSize(460, 470);

    connect(btnCopyToClipboard, &QPushButton::clicked, this, &TdlgPaymentReceipt_UploadFile::btnCopyToClipboardClick);
    connect(btnViewReceipt, &QPushButton::clicked, this, &TdlgPaymentReceipt_UploadFile::btnViewReceiptClick);
    connect(cbxOK, &QCheckBox::toggled, this, &TdlgPaymentReceipt_UploadFile::cbxOKChange);
    // accept() leads to done(), so the confirmation is tested on this path too.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TdlgPaymentReceipt_UploadFile::~TdlgPaymentReceipt_UploadFile() = default;

// ---------------------------------------------------------------------------------------
// Texts

QString TdlgPaymentReceipt_UploadFile::FileInfoText(const TDO_UploadedFile& upload)
{
    // A kilobyte counts as 1000 bytes here, not 1024: 250000 bytes are shown as "(250 KB)". The
    // upload must have its file data, which is used without a null check.
    return upload.Filename() + QStringLiteral(" (") + QString::number(upload.FileData()->Size() / 1000) +
           QStringLiteral(" KB)");
}

QString TdlgPaymentReceipt_UploadFile::FileStem() const
{
    // Both receipt files are named from this stem, one with "-Receipt.htm" and one with ".txt"
    // added. The event ID and the exam identifier are joined by an underscore and pass through
    // SafeFileName as one text.
    return Zolt::SafeFileName(FEvent->ID() + QLatin1Char('_') + FUpload->FormattedUniqueIdentifier());
}

QString TdlgPaymentReceipt_UploadFile::ReceiptUrl() const
{
    return FUpload->PaymentCharge()->ReceiptUrl();
}

QStringList TdlgPaymentReceipt_UploadFile::BuildTextReceipt() const
{
    // These lines serve both the clipboard and the text file. The URL line is present even when
    // there is no URL, with nothing after its label.
    return {
        QStringLiteral("Event Name: ") + FEvent->Name(),
        QStringLiteral("Event Code: ") + FEvent->ID_Pretty(),
        QStringLiteral("Exam ID: ") + FUpload->FormattedUniqueIdentifier(),
        QStringLiteral("File: ") + FileInfoText(*FUpload),
        QStringLiteral("Received: ") + FormReceipt::UtcStamp(FUpload->CreatedUTC()),
        QStringLiteral("Receipt URL: ") + ReceiptUrl(),
    };
}

QStringList TdlgPaymentReceipt_UploadFile::BuildHtmlReceipt() const
{
    const TDO_Coupon_HtmlTool tool;
    const QString received = FormReceipt::UtcStamp(FUpload->CreatedUTC());
    return tool.ReceiptFor_UploadFile(FUpload->PaymentCharge()->ID(), received, FEvent->Name(), FEvent->ID_Pretty(),
                                      FUpload->FormattedUniqueIdentifier(), FileInfoText(*FUpload), received);
}

// ---------------------------------------------------------------------------------------
// Files

void TdlgPaymentReceipt_UploadFile::Prepare(const TDO_ClientConfig* config, const TDO_Event* event,
                                            const TDO_UploadedFile* upload, const QString& configFolder)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    // The methods that build texts and names read FEvent and FUpload, not the arguments, so both
    // must be filled before FileStem and ReceiptUrl are called below.
    FEvent->Duplicate(event);
    FUpload->Duplicate(upload);
    // cleanPath drops a trailing slash, so one is added again afterwards. A folder "/data/cfg"
    // becomes "/data/cfg/", then "/data/cfg/Your Uploads" and finally "/data/cfg/Your Uploads/".
    FReceiptsFolder = WithTrailingSeparator(QDir::cleanPath(
                          WithTrailingSeparator(configFolder.isEmpty() ? TDO_ClientConfig::ConfigFolder() : configFolder) +
                          QString::fromLatin1(kReceiptsFolderName)));
    // Results of an earlier run are dropped, so a failed write leaves these empty instead of
    // pointing to the previous receipt, and MayOpen no longer accepts the earlier file's URL.
    FTextReceiptFile.clear();
    FHtmlReceiptFile.clear();
    FWrittenFileUrl.clear();
    const QString stem = FileStem();

    // A URL that came with the charge is kept and no page is written. Otherwise the local page's
    // URL is stored in the charge, and the code below treats it like one that came with the
    // upload.
    if (ReceiptUrl().isEmpty()) {
        try {
            const QStringList page = BuildHtmlReceipt();
            FHtmlReceiptFile = FormReceipt::WriteOwnerOnly(FReceiptsFolder, stem + QStringLiteral("-Receipt.htm"), page);
            // An empty path means that no file was written; the receipt URL then stays empty and
            // the view button is hidden.
            if (!FHtmlReceiptFile.isEmpty()) {
                FWrittenFileUrl = FormReceipt::FileUrlFor(FHtmlReceiptFile);
                FUpload->PaymentCharge()->SetReceiptUrl(FWrittenFileUrl);
            }
        } catch (const std::exception&) {
            // No page, no receipt URL: the dialog is shown all the same.
        }
    }

    txtEventName->setText(FEvent->Name());
    txtEventID->setText(FEvent->ID_Pretty());
    txtExamineeID->setText(FUpload->FormattedUniqueIdentifier());
    txtFileInfo->setText(FileInfoText(*FUpload));
    txtServerUTC->setText(FormReceipt::UtcStamp(FUpload->CreatedUTC()));
    // This has to follow the attempt to write the page, which may have supplied the URL.
    btnViewReceipt->setVisible(!ReceiptUrl().isEmpty());
    cbxOK->setChecked(false);
    // Set explicitly, because unticking a box that is already unticked emits no toggled signal and
    // cbxOKChange would not run.
    btnOK->setEnabled(false);

    // The text receipt comes last because it includes the receipt URL, which may be that of the
    // page written above.
    try {
        QStringList lines = BuildTextReceipt();
        // The time of saving is added to the file alone; the clipboard text is built without it.
        lines.prepend(QStringLiteral("Saved: ") + FormReceipt::SavedStamp(ZoltTime::NowLocal()));
        FTextReceiptFile = FormReceipt::WriteOwnerOnly(FReceiptsFolder, stem + QStringLiteral(".txt"), lines);
    } catch (const std::exception&) {
        // A receipt that cannot be stored does not keep the student from seeing it.
    }
}

void TdlgPaymentReceipt_UploadFile::Execute(const TDO_ClientConfig* config, const TDO_Event* event,
                                            const TDO_UploadedFile* upload, const QString& configFolder)
{
    Prepare(config, event, upload, configFolder);
    Seams::ExecDialog(this);
}

// ---------------------------------------------------------------------------------------
// Handlers

void TdlgPaymentReceipt_UploadFile::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // isVisibleTo asks whether the button would be visible with the dialog shown, so the answer
    // does not depend on how far showing the window has got.
    if (btnViewReceipt->isVisibleTo(this))
        btnViewReceipt->setFocus();
    else
        btnCopyToClipboard->setFocus();
}

bool TdlgPaymentReceipt_UploadFile::MayOpen(const QString& url) const
{
    // The test for an empty FWrittenFileUrl matters: without it an empty address would equal it
    // and be accepted when no page was written.
    return (!FWrittenFileUrl.isEmpty() && url == FWrittenFileUrl) || FormReceipt::IsWebUrl(url);
}

void TdlgPaymentReceipt_UploadFile::btnViewReceiptClick()
{
    QString url = ReceiptUrl();
    url.replace(QLatin1Char('('), QStringLiteral("%28"));
    url.replace(QLatin1Char(')'), QStringLiteral("%29"));
    if (url.isEmpty())
        return;
    // A refused address never reaches the browser, because the second test is skipped. Refusal and
    // a failed start give the same message.
    if (!MayOpen(url) || !Seams::OpenBrowser(url))
        FCommon->ShowError(QStringLiteral("Unable to open ") + url);
}

void TdlgPaymentReceipt_UploadFile::btnCopyToClipboardClick()
{
    FormReceipt::CopyToClipboard(*FCommon, BuildTextReceipt());
}

void TdlgPaymentReceipt_UploadFile::cbxOKChange()
{
    btnOK->setEnabled(cbxOK->isChecked());
}

void TdlgPaymentReceipt_UploadFile::done(int result)
{
    // Close button, Escape and the window's close box all end here.
    if (!cbxOK->isChecked())
        return;
    QDialog::done(result);
}
