#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_SafeName.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/Payment_Data.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString TwoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The receipts folder, made when missing (parents included) and closed to everyone but
// its owner. False when it cannot be made.
bool EnsureOwnerOnlyFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, kOwnerFolder);
    return QFileInfo(folder).isDir();
}

// Writes the whole file or leaves an earlier one as it was; the new file is the owner's
// only.
bool WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(kOwnerFile);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    QFile::setPermissions(path, kOwnerFile);
    return true;
}

QLineEdit* NewReadOnlyEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// The first punctuation character after the first field of a locale format, else def.
QChar SeparatorOf(const QString& format, QChar def)
{
    bool inQuote = false;
    bool seenField = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote)
            continue;
        if (c.isLetter()) {
            seenField = true;
            continue;
        }
        if (seenField && !c.isSpace())
            return c;
    }
    return def;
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

    cbxOKChange();
    setFixedSize(520, 430);
}

TdlgPaymentReceipt_EventCreate::~TdlgPaymentReceipt_EventCreate() = default;

// ---- files ----------------------------------------------------------------------------

QString TdlgPaymentReceipt_EventCreate::ReceiptsFolder()
{
    return TDO_ClientConfig::ConfigFolder() + QStringLiteral("Your Events/");
}

QString TdlgPaymentReceipt_EventCreate::ReceiptBaseName(const QString& eventID, TDateTime nowLocal)
{
    const QString id = Zolt::Trim(eventID);
    if (!id.isEmpty())
        return Zolt::SafeFileName(id);
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(nowLocal, y, mo, d, h, mi, s, ms);
    return QStringLiteral("Event-%1%2%3-%4%5%6")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(TwoDigits(mo), TwoDigits(d), TwoDigits(h), TwoDigits(mi), TwoDigits(s));
}

QString TdlgPaymentReceipt_EventCreate::FileUrlForPath(const QString& path)
{
    const QStringList segments = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString& segment : segments)
        // Everything but the unreserved characters is escaped: "(" and ")" included.
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    QString url = QStringLiteral("file://") + encoded.join(QLatin1Char('/'));
    url.replace(QLatin1Char('('), QStringLiteral("%28"));
    url.replace(QLatin1Char(')'), QStringLiteral("%29"));
    return url;
}

bool TdlgPaymentReceipt_EventCreate::IsWebUrl(const QString& url)
{
    const QUrl u(Zolt::Trim(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QChar TdlgPaymentReceipt_EventCreate::DateSeparator(const QLocale& locale)
{
    return SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar TdlgPaymentReceipt_EventCreate::TimeSeparator(const QLocale& locale)
{
    return SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QString TdlgPaymentReceipt_EventCreate::SavedStamp(TDateTime local, const QLocale& locale)
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(local, y, mo, d, h, mi, s, ms);
    const QChar ts = TimeSeparator(locale);
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return locale.monthName(mo, QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d)
         + QStringLiteral(", ") + QString::number(y) + QLatin1Char(' ') + TwoDigits(h12) + ts
         + TwoDigits(mi) + ts + TwoDigits(s) + QLatin1Char(' ')
         + (h < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString TdlgPaymentReceipt_EventCreate::CreatedText(TDateTime utc, const QLocale& locale)
{
    // A time the server did not set is left out, never shown as the zero date.
    if (!(utc > 0))
        return QString();
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(utc, y, mo, d, h, mi, s, ms);
    const QChar ds = DateSeparator(locale);
    const QChar ts = TimeSeparator(locale);
    return QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0')) + ds + TwoDigits(mo) + ds + TwoDigits(d)
         + QLatin1Char(' ') + TwoDigits(h) + ts + TwoDigits(mi) + ts + TwoDigits(s) + QStringLiteral(" UTC");
}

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
            FEvent->PaymentCharge()->ID(), CreatedText(FEvent->CreatedUTC()), FEvent->Name(),
            FEvent->ID_Pretty(), FEvent->Password(), FEvent->AccommPIN());
        if (!EnsureOwnerOnlyFolder(folder))
            return;
        const QString path = folder + baseName + QStringLiteral("-Receipt.htm");
        if (!Zolt::PathIsInside(folder, path))
            return;
        QByteArray bytes;
        for (const QString& line : page)
            bytes += line.toUtf8() + '\n';
        if (!WriteOwnerOnlyFile(path, bytes))
            return;
        FHtmlReceiptFile = path;
        FWrittenReceiptUrl = FileUrlForPath(QFileInfo(path).absoluteFilePath());
        FEvent->PaymentCharge()->SetReceiptUrl(FWrittenReceiptUrl);
    } catch (...) {
    }
}

void TdlgPaymentReceipt_EventCreate::WriteTextReceipt(const QString& folder, const QString& baseName)
{
    try {
        QStringList lines = BuildTextReceipt();
        lines.prepend(QStringLiteral("Saved: ") + SavedStamp(ZoltTime::NowLocal()));
        if (!EnsureOwnerOnlyFolder(folder))
            return;
        const QString path = folder + baseName + QStringLiteral(".txt");
        if (!Zolt::PathIsInside(folder, path))
            return;
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += line.toUtf8() + '\n';
        if (WriteOwnerOnlyFile(path, bytes))
            FTextReceiptFile = path;
    } catch (...) {
    }
}

// ---- run ------------------------------------------------------------------------------

void TdlgPaymentReceipt_EventCreate::Execute(TDO_ClientConfig* config, const TDO_Event* event)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Duplicate(event);
    FTextReceiptFile.clear();
    FHtmlReceiptFile.clear();
    FWrittenReceiptUrl.clear();

    QString folder;
    QString baseName;
    try {
        folder = ReceiptsFolder();
        baseName = ReceiptBaseName(FEvent->ID(), ZoltTime::NowLocal());
    } catch (...) {
    }

    if (FEvent->PaymentCharge()->ReceiptUrl().isEmpty() && !folder.isEmpty())
        BuildHtmlReceipt(folder, baseName);

    txtEventName->setText(FEvent->Name());
    txtEventID->setText(FEvent->ID_Pretty());
    txtEventPassword->setText(FEvent->Password());
    txtEventAccommPIN->setText(FEvent->AccommPIN());
    for (QLineEdit* e : {txtEventID, txtEventPassword, txtEventAccommPIN})
        e->setCursorPosition(0);

    // Only a receipt that may be opened gets the button.
    btnViewReceipt->setVisible(MayOpenReceiptUrl(FEvent->PaymentCharge()->ReceiptUrl()));

    cbxOK->setChecked(false);
    cbxOKChange();

    if (!folder.isEmpty())
        WriteTextReceipt(folder, baseName);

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
    return (!FWrittenReceiptUrl.isEmpty() && url == FWrittenReceiptUrl) || IsWebUrl(url);
}

void TdlgPaymentReceipt_EventCreate::btnViewReceiptClick()
{
    const QString url = FEvent->PaymentCharge()->ReceiptUrl();
    if (!MayOpenReceiptUrl(url))
        return;
    Seams::OpenBrowser(url == FWrittenReceiptUrl ? url : Zolt::Trim(url));
}

void TdlgPaymentReceipt_EventCreate::btnCopyToClipboardClick()
{
    QString text;
    for (const QString& line : BuildTextReceipt())
        text += line + QLatin1Char('\n');
    Seams::SetClipboardText(text);
    if (Seams::ClipboardText() != text)
        FCommon->ShowError(QStringLiteral("Unable to copy to clipboard"));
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
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TdlgPaymentReceipt_EventCreate::done(int result)
{
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}
