#include "ui/event/Dlg_EventAddEditFMX.h"

#include "foundation/Util_WebHelp.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_DateTime.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Data_Event.h"
#include "model/O_TVServer_Config.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"
#include "ui/event/Dlg_EventEdit_StudentFMX.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/kit/Dlg_AccommodationPINPromptFMX.h"
#include "ui/kit/Dlg_PasswordPromptFMX.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_DateEdits.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_Export.h"
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"
#include "ui/payment/Dlg_SelectPaymentMethodFMX.h"
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kMsPerDay = 86400000.0;

QString Crlf()
{
    return QStringLiteral("\r\n");
}

QString ProceedTail()
{
    return Crlf() + QStringLiteral("This cannot be undone.") + Crlf() + Crlf() + QStringLiteral("Proceed?");
}

QComboBox* NewNumberList(QWidget* parent, const char* name, int last, int step)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i <= last; i += step)
        list->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return list;
}

// The number of a list's selected item; 0 when it is not a number.
int ListNumber(const QComboBox* list)
{
    bool ok = false;
    const int v = list->currentText().toInt(&ok);
    return ok ? v : 0;
}

// Selects the first item, then the item whose number is value (when there is one).
void SelectListNumber(QComboBox* list, int value)
{
    list->setCurrentIndex(0);
    for (int i = 0; i < list->count(); ++i) {
        bool ok = false;
        if (list->itemText(i).toInt(&ok) == value && ok) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// A list beside its unit word ("Days"): linked to it, and named by the heading and the word.
void NameUnitList(QComboBox* list, QLabel* unit, const QString& heading)
{
    unit->setBuddy(list);
    list->setAccessibleName(heading + QLatin1Char(' ') + unit->text());
}

// The label names the date edit; the two edits say which part they hold.
void NameDateTimePair(QLabel* label, QDateEdit* date, QTimeEdit* time)
{
    label->setBuddy(date);
    date->setAccessibleName(label->text() + QStringLiteral(" date"));
    time->setAccessibleName(label->text() + QStringLiteral(" time"));
}

TGridColumn Column(const QString& header, int width, TGridColumnKind kind, bool readOnly, bool accommOnly)
{
    TGridColumn c;
    c.Header = header;
    c.Width = width;
    c.Kind = kind;
    c.ReadOnly = readOnly;
    c.AccommOnly = accommOnly;
    return c;
}

// The replies alive: awaited, or being handled (a late receipt still open). Main thread.
std::vector<TEventCreateReply*>& LiveReplies()
{
    static std::vector<TEventCreateReply*> live;
    return live;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Texts

namespace EventDialogTexts {

QString NoStudents()
{
    return QStringLiteral("All students must be identified.\r\nOften instructors add themselves so\r\n"
                          "they can verify the student experience");
}

QString StudentsWithoutPassword()
{
    return QStringLiteral("All students must have a password.");
}

QString OpenRequired()
{
    return QStringLiteral("OPEN is required");
}

QString CloseRequired()
{
    return QStringLiteral("CLOSE is required");
}

QString CloseBeforeOpen()
{
    return QStringLiteral("CLOSE must be later than OPEN");
}

QString ReplyWithoutEventCode()
{
    return QStringLiteral("The server's reply carries no event code.");
}

QString DocumentTooLarge(qint64 bytes)
{
    const qint64 mb = qint64(1) << 20;
    return QStringLiteral("The question document is too large to send (%1 MB; at most %2 MB, as the "
                          "server sends the event back with it). Nothing was sent.")
        .arg((bytes + mb - 1) / mb)
        .arg(TAgent_Client_Event::kMaxQuestionDocumentBytes / mb);
}

QString SupportPageUrl()
{
    return TutilWebHelp::ArticleUrl(QStringLiteral("duration-limits-and-accommodations"));
}

QString DurationHelpHtml(TEventDialogKind kind)
{
    const QString link = SupportPageUrl().toHtmlEscaped();
    if (kind == edkAddEdit)
        return QStringLiteral("<p><b>Duration limited events</b> track time from when each student "
                              "downloads the question until they submit answer files.</p>"
                              "<p><b>To set up accommodations,</b> click the Show Accommodations tab, "
                              "top right of the table.</p>"
                              "<p>Administrators can hide accommodation details from instructors, "
                              "if needed.</p>"
                              "<p>See <a href=\"")
             + link + QStringLiteral("\">our support page</a> for details.</p>");
    return QStringLiteral("<p><b>Duration limited events</b> track time from when each student "
                          "downloads the question until they submit answer files.</p>"
                          "<p>Instructors MUST add student IDs for ALL answer files expected.</p>"
                          "<p>Set this up on the Edit Event screen.</p>"
                          "<p>See <a href=\"")
         + link + QStringLiteral("\">our support page</a> for details.</p>");
}

QString AboutAccommodationsText()
{
    return QStringLiteral("If ANY student requires an accommodation,\r\n"
                          "ALL student IDs must be entered for the event.\r\n\r\n"
                          "Set this up on the Edit Event screen.\r\n\r\n"
                          "Administrators can hide accommodations from\r\n"
                          "instructors, if needed.\r\n\r\n"
                          "See our support page for details:\r\n")
         + SupportPageUrl();
}

} // namespace EventDialogTexts

int CompareDateTimeMs(TDateTime a, TDateTime b)
{
    const qint64 ma = qint64(std::llround(a * kMsPerDay));
    const qint64 mb = qint64(std::llround(b * kMsPerDay));
    return ma < mb ? -1 : (ma > mb ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// TEventCreateReply

TEventCreateReply::TEventCreateReply(TAgent_Client_Event* agent, const TDO_ClientConfig* config,
                                     QWidget* owner, QObject* context, THandler handler)
    : QObject(nullptr), FAgent(agent), FOwner(owner), FContext(context), FHandler(std::move(handler))
{
    setObjectName(QStringLiteral("EventCreateReply"));
    FConfig = std::make_unique<TDO_ClientConfig>();
    if (config != nullptr)
        FConfig->Duplicate(config);
    LiveReplies().push_back(this);
    // The agent frees itself after every queued finished() handler has run.
    connect(agent, &QThread::finished, this, &TEventCreateReply::Finished, Qt::QueuedConnection);
}

TEventCreateReply::~TEventCreateReply()
{
    auto& live = LiveReplies();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

TEventCreateReply* TEventCreateReply::Start(TAgent_Client_Event* agent, const TDO_ClientConfig* config,
                                            QWidget* owner, QObject* context, THandler handler)
{
    if (agent == nullptr)
        return nullptr;
    auto* reply = new TEventCreateReply(agent, config, owner, context, std::move(handler));
    agent->start();
    return reply;
}

void TEventCreateReply::Detach()
{
    FHandler = nullptr;
    FContext = nullptr;
}

int TEventCreateReply::PendingCount()
{
    return int(LiveReplies().size());
}

void TEventCreateReply::CallWhenNonePending(QObject* context, const std::function<void()>& fn)
{
    if (LiveReplies().empty()) {
        QTimer::singleShot(0, context, fn);
        return;
    }
    // Queued: by the time it runs, the reply that went is no longer counted.
    for (TEventCreateReply* reply : LiveReplies())
        connect(reply, &QObject::destroyed, context, [fn] {
            if (LiveReplies().empty())
                fn();
        }, Qt::QueuedConnection);
}

void TEventCreateReply::Finished()
{
    // The receipt below is modal: the agent must outlive it.
    const TAgent_Thread::THandlerScope scope(FAgent);
    if (IsAttached()) {
        THandler handler = std::move(FHandler);
        FHandler = nullptr;
        handler(FAgent);
    } else {
        // The dialog is gone; the event the server created (and the instructor paid for)
        // still gets its receipt.
        QString id;
        const TDO_Event* created = FAgent->Success() ? FAgent->Event() : nullptr;
        if (created != nullptr && !created->ID().isEmpty()) {
            id = created->ID();
            TdlgPaymentReceipt_EventCreate receipt(FOwner.data());
            receipt.Execute(FConfig.get(), created);
        }
        emit kept(id);
    }
    deleteLater();
}

// ---------------------------------------------------------------------------------------
// TdlgEventBase

TdlgEventBase::TdlgEventBase(QWidget* parent, TEventDialogKind kind, const TFormCommon::TColors& colors)
    : QDialog(parent),
      FKind(kind),
      FPaymentReqs(std::make_unique<TquilPayment_Data_PaymentRequirements>()),
      FEvent(std::make_unique<TDO_Event>()),
      FAgent(this)
{
    FCommon = new TFormCommon(this, colors);
    FCommon->SetValidator([this] { return ValidateInput(); });
}

TdlgEventBase::~TdlgEventBase()
{
    FUpdatingUI = true;     // no handler works on the event while the controls go
    StopAgent();
}

bool TdlgEventBase::IsBusy() const
{
    return FAgent.IsBusy() || !FCreateReply.isNull();
}

void TdlgEventBase::done(int result)
{
    // Whatever is still on its way no longer reaches this dialog; a create request's
    // reply is kept by its reply object.
    StopAgent();
    QDialog::done(result);
}

TDateTime TdlgEventBase::StartOfHour(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    return ZoltTime::EncodeDateTime(y, mo, d, h, 0, 0, 0);
}

void TdlgEventBase::BuildFieldControls()
{
    const bool older = FKind != edkAddEdit;

    lblName = NewLabel(this, "lblName", QStringLiteral("Event Name"));
    if (FKind == edkCreate) {
        lblName->setTextFormat(Qt::RichText);
        lblName->setText(QStringLiteral("Enter new exam or task <b>Event Name</b>"));
    }
    txtName = new QLineEdit(this);
    txtName->setObjectName(QStringLiteral("txtName"));
    lblName->setBuddy(txtName);
    // The older create dialog's caption is markup; the name a screen reader says is not.
    if (FKind == edkCreate)
        txtName->setAccessibleName(QStringLiteral("Event Name"));

    lblPassword = NewLabel(this, "lblPassword",
                           FKind == edkCreate ? QStringLiteral("Set password") : QStringLiteral("Password"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setBuddy(txtPassword);
    btnPasswordShowHide = new QPushButton(QStringLiteral("\u25CF/A"), this);
    btnPasswordShowHide->setObjectName(QStringLiteral("btnPasswordShowHide"));
    NameSymbolButton(btnPasswordShowHide, QStringLiteral("Show or hide password"));

    lblAvailabilityStartLocal = NewLabel(this, "lblAvailabilityStartLocal", QStringLiteral("Question OPEN"));
    lblAvailabilityStopLocal = NewLabel(this, "lblAvailabilityStopLocal", QStringLiteral("Question CLOSE"));
    auto newDate = [this](const char* name) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        return e;
    };
    auto newTime = [this](const char* name) {
        auto* e = new QTimeEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return e;
    };
    dtpAvailabilityStartLocalDate = newDate("dtpAvailabilityStartLocalDate");
    dtpAvailabilityStartLocalTime = newTime("dtpAvailabilityStartLocalTime");
    dtpAvailabilityStopLocalDate = newDate("dtpAvailabilityStopLocalDate");
    dtpAvailabilityStopLocalTime = newTime("dtpAvailabilityStopLocalTime");
    // An OPEN or CLOSE that is not set shows empty edits; a change starts from this hour.
    FormDateEdits::MakePair(dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime, {});
    FormDateEdits::MakePair(dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime, {});
    NameDateTimePair(lblAvailabilityStartLocal, dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime);
    NameDateTimePair(lblAvailabilityStopLocal, dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime);

    cbxDurationLimit_InMinutes = new QCheckBox(QStringLiteral("Duration LIMIT"), this);
    cbxDurationLimit_InMinutes->setObjectName(QStringLiteral("cbxDurationLimit_InMinutes"));
    if (older) {
        btnDurationLimit_InMinutes = new QPushButton(QStringLiteral("?"), this);
        btnDurationLimit_InMinutes->setObjectName(QStringLiteral("btnDurationLimit_InMinutes"));
        NameSymbolButton(btnDurationLimit_InMinutes, QStringLiteral("Help on Duration LIMIT"));
        connect(btnDurationLimit_InMinutes, &QPushButton::clicked, this, [this] { btnDurationLimit_InMinutesClick(); });
    }
    lstDurationLimit_Days = NewNumberList(this, "lstDurationLimit_Days", 14, 1);
    lstDurationLimit_Hours = NewNumberList(this, "lstDurationLimit_Hours", 23, 1);
    lstDurationLimit_Minutes = NewNumberList(this, "lstDurationLimit_Minutes", 55, 5);
    lblDurationLimit_Days = NewLabel(this, "lblDurationLimit_Days", QStringLiteral("Days"));
    lblDurationLimit_Hours = NewLabel(this, "lblDurationLimit_Hours", QStringLiteral("Hours"));
    lblDurationLimit_Minutes = NewLabel(this, "lblDurationLimit_Minutes", QStringLiteral("Minutes"));
    NameUnitList(lstDurationLimit_Days, lblDurationLimit_Days, cbxDurationLimit_InMinutes->text());
    NameUnitList(lstDurationLimit_Hours, lblDurationLimit_Hours, cbxDurationLimit_InMinutes->text());
    NameUnitList(lstDurationLimit_Minutes, lblDurationLimit_Minutes, cbxDurationLimit_InMinutes->text());

    lblAboutAccommodations = NewLabel(this, "lblAboutAccommodations", QString());
    lblAboutAccommodations->setTextFormat(Qt::RichText);
    lblAboutAccommodations->setTextInteractionFlags(Qt::NoTextInteraction);
    lblAboutAccommodations->setCursor(Qt::PointingHandCursor);
    lblAboutAccommodations->setText(QStringLiteral("<a href=\"#\">%1</a>")
                                        .arg(older ? QStringLiteral("About accommodations...")
                                                   : QStringLiteral("About duration limits and accommodations...")));
    lblAboutAccommodations->installEventFilter(this);
    // A link a keyboard reaches too: Tab stops on it, Space or Return opens it.
    lblAboutAccommodations->setFocusPolicy(Qt::TabFocus);
    lblAboutAccommodations->setStyleSheet(QStringLiteral("QLabel { border: 1px solid transparent; }"
                                                         "QLabel:focus { border: 1px dotted palette(highlight); }"));
    lblAboutAccommodations->setAccessibleName(older ? QStringLiteral("About accommodations...")
                                                    : QStringLiteral("About duration limits and accommodations..."));

    txtIssue = NewLabel(this, "txtIssue", QString());
    txtIssue->setWordWrap(true);
    SetLabelColor(txtIssue, FormColors::LabelInvalidDark);
    txtIssue->setVisible(false);

    lblResourceFilename = NewLabel(this, "lblResourceFilename", QStringLiteral("Question file PDF"));
    txtResourceFilename = new QLineEdit(this);
    txtResourceFilename->setObjectName(QStringLiteral("txtResourceFilename"));
    txtResourceFilename->setReadOnly(true);
    txtResourceFilename->installEventFilter(this);
    lblResourceFilename->setBuddy(txtResourceFilename);
    btnResourceFilename = new QPushButton(QStringLiteral("..."), this);
    btnResourceFilename->setObjectName(QStringLiteral("btnResourceFilename"));
    NameSymbolButton(btnResourceFilename, QStringLiteral("Choose Question file PDF"));
    cbxResourceAllowSave = new QCheckBox(older ? QStringLiteral("Let students save question")
                                               : QStringLiteral("Let students save question PDF"),
                                         this);
    cbxResourceAllowSave->setObjectName(QStringLiteral("cbxResourceAllowSave"));

    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    popupMsg = new THelpPopup(this, FKind == edkAddEdit);
    popupMsg->AddMessage(QStringLiteral("lblMsgDurationLimit"), EventDialogTexts::DurationHelpHtml(FKind));

    connect(txtName, &QLineEdit::textChanged, this, [this] { txtNameChangeTracking(); });
    connect(txtPassword, &QLineEdit::textChanged, this, [this] { txtPasswordChangeTracking(); });
    connect(btnPasswordShowHide, &QPushButton::clicked, this, [this] { btnPasswordShowHideClick(); });
    connect(dtpAvailabilityStartLocalDate, &QDateEdit::dateChanged, this, [this] { dtpAvailabilityStartLocalChange(); });
    connect(dtpAvailabilityStartLocalTime, &QTimeEdit::timeChanged, this, [this] { dtpAvailabilityStartLocalChange(); });
    connect(dtpAvailabilityStopLocalDate, &QDateEdit::dateChanged, this, [this] { dtpAvailabilityStopLocalChange(); });
    connect(dtpAvailabilityStopLocalTime, &QTimeEdit::timeChanged, this, [this] { dtpAvailabilityStopLocalChange(); });
    connect(cbxDurationLimit_InMinutes, &QCheckBox::toggled, this, [this] { cbxDurationLimit_InMinutesChange(); });
    for (QComboBox* list : {lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { lstDurationLimit_DaysChange(); });
    connect(btnResourceFilename, &QPushButton::clicked, this, [this] { btnResourceFilenameClick(); });
    connect(cbxResourceAllowSave, &QCheckBox::toggled, this, [this] { cbxResourceAllowSaveChange(); });
}

bool TdlgEventBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtResourceFilename && event->type() == QEvent::MouseButtonDblClick) {
        if (txtResourceFilename->isEnabled())
            btnResourceFilenameClick();
        return true;
    }
    if (watched == lblAboutAccommodations && event->type() == QEvent::MouseButtonRelease) {
        if (lblAboutAccommodations->isEnabled())
            lblAboutAccommodationsClick();
        return true;
    }
    if (watched == lblAboutAccommodations && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (lblAboutAccommodations->isEnabled())
                lblAboutAccommodationsClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TDateTime TdlgEventBase::ShownLocalToUtc(QDateEdit* date, QTimeEdit* time) const
{
    // Daylight-saving gaps and overlaps are settled in ZoltTime::LocalToUtc: a wall clock
    // in a gap moves forward by the gap, one in an overlap is its earlier occurrence. An
    // empty pair is an OPEN or CLOSE not set.
    return FormDateEdits::ShownUtc(date, time);
}

void TdlgEventBase::ShowUtcInEdits(TDateTime utc, QDateEdit* date, QTimeEdit* time)
{
    FormDateEdits::ShowUtc(date, time, utc);
}

void TdlgEventBase::EnableDurationLists(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lstDurationLimit_Days, lstDurationLimit_Hours,
                                                      lstDurationLimit_Minutes, lblDurationLimit_Days,
                                                      lblDurationLimit_Hours, lblDurationLimit_Minutes})
        w->setEnabled(on);
}

void TdlgEventBase::SetDurationControls(qint32 minutes)
{
    if (minutes < 1) {
        cbxDurationLimit_InMinutes->setChecked(false);
        EnableDurationLists(false);
        lstDurationLimit_Days->setCurrentIndex(0);
        lstDurationLimit_Hours->setCurrentIndex(0);
        lstDurationLimit_Minutes->setCurrentIndex(0);
        return;
    }
    cbxDurationLimit_InMinutes->setChecked(true);
    EnableDurationLists(true);
    const int days = minutes / 1440;
    const int rest = minutes % 1440;
    SelectListNumber(lstDurationLimit_Days, days);
    SelectListNumber(lstDurationLimit_Hours, rest / 60);
    SelectListNumber(lstDurationLimit_Minutes, rest % 60);
}

void TdlgEventBase::UpdateFieldsUI()
{
    FUpdatingUI = true;
    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    txtName->setText(FEvent->Name());
    txtPassword->setText(FEvent->Password());
    txtResourceFilename->setText(q->ResourceFilename());
    cbxResourceAllowSave->setChecked(q->ResourceAllowSave());
    ShowUtcInEdits(q->AvailabilityStartUTC(), dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime);
    ShowUtcInEdits(q->AvailabilityStopUTC(), dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime);
    SetDurationControls(q->DurationLimit_InMinutes());
    FUpdatingUI = false;
}

void TdlgEventBase::PresetAvailabilityToThisHour()
{
    const TDateTime nowLocal = ZoltTime::NowLocal();
    const QDate today = FormTime::ToQDate(nowLocal);
    const QTime hour = FormTime::ToQTime(StartOfHour(nowLocal));
    dtpAvailabilityStartLocalDate->setDate(today);
    dtpAvailabilityStopLocalDate->setDate(today);
    dtpAvailabilityStartLocalTime->setTime(hour);
    dtpAvailabilityStopLocalTime->setTime(hour);
    // The edits may have shown these values already; OPEN and CLOSE are stored either way.
    dtpAvailabilityStartLocalChange();
    dtpAvailabilityStopLocalChange();
}

// ---- field handlers

void TdlgEventBase::txtNameChangeTracking()
{
    if (FUpdatingUI)
        return;
    FEvent->SetName(Zolt::Trim(txtName->text()));
    Revalidate();
}

void TdlgEventBase::txtPasswordChangeTracking()
{
    if (FUpdatingUI)
        return;
    FEvent->SetPassword(Zolt::Trim(txtPassword->text()));
    Revalidate();
}

void TdlgEventBase::btnPasswordShowHideClick()
{
    txtPassword->setEchoMode(txtPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                            : QLineEdit::Password);
}

void TdlgEventBase::dtpAvailabilityStartLocalChange()
{
    if (FUpdatingUI)
        return;
    FEvent->Quorvel()->SetAvailabilityStartUTC(
        ShownLocalToUtc(dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime));
    Revalidate();
}

void TdlgEventBase::dtpAvailabilityStopLocalChange()
{
    if (FUpdatingUI)
        return;
    FEvent->Quorvel()->SetAvailabilityStopUTC(
        ShownLocalToUtc(dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime));
    Revalidate();
}

void TdlgEventBase::cbxDurationLimit_InMinutesChange()
{
    if (FUpdatingUI)
        return;
    const bool on = cbxDurationLimit_InMinutes->isChecked();
    EnableDurationLists(on);
    if (!on) {
        lstDurationLimit_Days->setCurrentIndex(0);
        lstDurationLimit_Hours->setCurrentIndex(0);
        lstDurationLimit_Minutes->setCurrentIndex(0);
        // The lists may have shown "00" already (a stored limit that no item shows, such
        // as 7 minutes): the limit goes off here, not through the lists' change.
        FEvent->Quorvel()->SetDurationLimit_InMinutes(0);
    } else {
        DurationLimitTicked();
    }
}

void TdlgEventBase::lstDurationLimit_DaysChange()
{
    if (FUpdatingUI)
        return;
    FEvent->Quorvel()->SetDurationLimit_InMinutes(ListNumber(lstDurationLimit_Days) * 1440
                                                  + ListNumber(lstDurationLimit_Hours) * 60
                                                  + ListNumber(lstDurationLimit_Minutes));
    Revalidate();
}

void TdlgEventBase::btnResourceFilenameClick()
{
    Seams::TFileRequest rq;
    rq.Kind = Seams::fcOpenFile;
    rq.Title = QStringLiteral("Select Question File");
    rq.Filter = Seams::FilterFromPipeList(QStringLiteral("Questions|*.pdf"));
    rq.DefaultSuffix = QStringLiteral("pdf");
    rq.PathMustExist = true;
    const QString file = Seams::ChooseFile(this, rq);
    if (!file.isEmpty()) {
        FEvent->Quorvel()->SetResourceFileNameAndData(file);
        txtResourceFilename->setText(FEvent->Quorvel()->ResourceFilename());
    }
    Revalidate();
}

void TdlgEventBase::cbxResourceAllowSaveChange()
{
    FEvent->Quorvel()->SetResourceAllowSave(cbxResourceAllowSave->isChecked());
}

// ---- validation helpers

void TdlgEventBase::ResetLabel(QLabel* label)
{
    MarkLabel(label, FormColors::LabelValid);
}

void TdlgEventBase::MarkLabel(QLabel* label, TAlphaColor color)
{
    SetLabelColor(label, color);
    // The colour is for the label while it is enabled: a disabled one ("Event Code" in
    // create mode, every label while the dialog is busy) keeps the style's disabled look.
    QPalette palette = label->palette();
    const QPalette standard = QApplication::palette(label);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, standard.color(QPalette::Disabled, role));
    label->setPalette(palette);
}

void TdlgEventBase::ShowIssue(const QString& text, QLabel* label, TAlphaColor color)
{
    txtIssue->setText(text);
    txtIssue->setVisible(true);
    if (label != nullptr)
        MarkLabel(label, color);
}

void TdlgEventBase::HideIssue()
{
    txtIssue->clear();
    txtIssue->setVisible(false);
}

void TdlgEventBase::SetOKEnabled(bool enabled)
{
    FCommon->SetOKEnabled(enabled);
}

void TdlgEventBase::SetBusy(bool busy)
{
    FCommon->SetBusy(busy);
    // The lists are never open to a change while their box says there is no limit.
    if (!busy)
        EnableDurationLists(cbxDurationLimit_InMinutes->isChecked());
}

void TdlgEventBase::lblAboutAccommodationsClick()
{
    Seams::ShowInformation(this, EventDialogTexts::AboutAccommodationsText());
}

void TdlgEventBase::btnDurationLimit_InMinutesClick()
{
    FDurationLimitPopupShownBefore = true;
    popupMsg->Open(lstDurationLimit_Days, QStringLiteral("lblMsgDurationLimit"), 256);
}

void TdlgEventBase::DurationLimitTicked()
{
    if (FKind != edkAddEdit && !FDurationLimitPopupShownBefore)
        btnDurationLimit_InMinutesClick();
}

// The checks of the event dialog and of the older edit dialog, in their order: the event
// code (when required), the name, OPEN, CLOSE, CLOSE not before OPEN, the question file and
// its bytes, the event password. A later timing issue's text replaces an earlier one's.
bool TdlgEventBase::ValidateEventFields(QLabel* lblID, bool requireID)
{
    bool ok = !IsBusy();
    for (QLabel* l : {lblID, lblName, lblAvailabilityStartLocal, lblAvailabilityStopLocal, lblResourceFilename,
                      lblPassword})
        if (l != nullptr)
            ResetLabel(l);
    HideIssue();

    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    if (requireID && FEvent->ID().isEmpty()) {
        MarkLabel(lblID, FormColors::LabelInvalid);
        ok = false;
    }
    if (FEvent->Name().isEmpty()) {
        MarkLabel(lblName, FormColors::LabelInvalid);
        ok = false;
    }
    if (!(q->AvailabilityStartUTC() > 0)) {
        ShowIssue(EventDialogTexts::OpenRequired(), lblAvailabilityStartLocal, FormColors::LabelInvalidDark);
        ok = false;
    }
    if (!(q->AvailabilityStopUTC() > 0)) {
        ShowIssue(EventDialogTexts::CloseRequired(), lblAvailabilityStopLocal, FormColors::LabelInvalidDark);
        ok = false;
    }
    if (CompareDateTimeMs(q->AvailabilityStopUTC(), q->AvailabilityStartUTC()) < 0) {
        MarkLabel(lblAvailabilityStartLocal, FormColors::LabelInvalid);
        MarkLabel(lblAvailabilityStopLocal, FormColors::LabelInvalid);
        ShowIssue(EventDialogTexts::CloseBeforeOpen(), nullptr, 0);
        ok = false;
    }
    if (q->ResourceFilename().isEmpty()) {
        MarkLabel(lblResourceFilename, FormColors::LabelInvalid);
        ok = false;
    }
    if (q->ResourceFileData()->Size() < 1) {
        MarkLabel(lblResourceFilename, FormColors::LabelInvalid);
        ok = false;
    }
    if (FEvent->Password().isEmpty()) {
        MarkLabel(lblPassword, FormColors::LabelInvalid);
        ok = false;
    }
    return ok;
}

// ---- agents

void TdlgEventBase::StopAgent()
{
    FAgent.Stop();
    if (FCreateReply) {
        FCreateReply->Detach();
        FCreateReply = nullptr;
    }
}

void TdlgEventBase::StartFeeAgent()
{
    StopAgent();
    SetBusy(true);
    auto* agent = new TAgent_Client_Customer(FClientConfig->ServerBaseURL(), FClientConfig->CustomerID());
    FAgent.Start<TAgent_Client_Customer>(agent, [this](TAgent_Client_Customer* a) { FeeAgentTerminated(a); });
}

void TdlgEventBase::FeeAgentTerminated(TAgent_Client_Customer* agent)
{
    const TDO_Config_Payment* fee = agent->Success() ? agent->Payment() : nullptr;
    if (fee != nullptr) {
        FPaymentReqs->SetPaymentProcessor(fee->Processor());
        FPaymentReqs->SetProductAmount_inCents(fee->CreateEvent_FeeInCents());
        FPaymentReqs->SetProductDescription(fee->CreateEvent_Description());
        FClientConfig->SetCouponServerBaseURL(fee->CouponServerBaseURL());
        SetBusy(false);
        // While the fee was fetched only Close could take the focus: the first field takes
        // it back.
        if (focusWidget() == nullptr || focusWidget() == btnCancel)
            txtName->setFocus();
        return;
    }
    FCommon->ShowAgentFailure(QStringLiteral("retrieve fee information"), *agent);
    SetBusy(false);
    done(QDialog::Rejected);
}

bool TdlgEventBase::CollectPayment(TDO_Event_Request& request)
{
    TPaymentMethod method = pmStripe;
    {
        TdlgSelectPaymentMethod dlg(this);
        if (!dlg.Execute(FClientConfig))
            return false;
        method = dlg.PaymentMethod();
    }
    if (method == pmStripe) {
        TdlgStripe_CardPaymentInformation card(this);
        if (!card.Execute(FClientConfig, FPaymentReqs.get()) || card.Card() == nullptr
            || card.Card()->Token().isEmpty())
            return false;
        request.SetCardToken(card.Card()->Token());
        request.SetReceiptEmail(card.Email());
        return true;
    }
    TdlgCouponCode_PaymentInformation coupon(this);
    if (!coupon.Execute(FClientConfig, FPaymentReqs->ProductDescription()) || coupon.Transaction() == nullptr)
        return false;
    request.CouponTransaction()->Duplicate(coupon.Transaction());
    return true;
}

void TdlgEventBase::StartEventAgent(const TDO_Event_Request& request)
{
    StopAgent();
    SetBusy(true);
    auto* agent = new TAgent_Client_Event(FClientConfig->ServerBaseURL(), request);
    if (FCreating) {
        FCreateReply = TEventCreateReply::Start(agent, FClientConfig, parentWidget(), this,
                                                [this](TAgent_Client_Event* a) {
                                                    FCreateReply = nullptr;
                                                    EventAgentTerminated(a);
                                                });
    } else {
        FAgent.Start<TAgent_Client_Event>(agent, [this](TAgent_Client_Event* a) { EventAgentTerminated(a); });
    }
}

void TdlgEventBase::EventAgentTerminated(TAgent_Client_Event* agent)
{
    SetBusy(false);
    if (agent->Success() && FCreating) {
        const TDO_Event* created = agent->Event();
        if (created == nullptr || created->ID().isEmpty()) {
            FCommon->ShowError(FormTexts::FailureText(QStringLiteral("create event"), false,
                                                      EventDialogTexts::ReplyWithoutEventCode()));
            return;
        }
        FEvent->Duplicate(created);
        {
            TdlgPaymentReceipt_EventCreate receipt(this);
            receipt.Execute(FClientConfig, FEvent.get());
        }
        done(QDialog::Accepted);
        return;
    }
    if (agent->Success()) {
        done(QDialog::Accepted);
        return;
    }
    FCommon->ShowAgentFailure(FCreating ? QStringLiteral("create event") : QStringLiteral("update event"), *agent);
}

// ---- OK

void TdlgEventBase::btnOKClick()
{
    SetOKEnabled(ValidateInput());
    if (!btnOK->isEnabled())
        return;
    if (!CheckBeforeSend())
        return;
    // The server sends the event back with its document: one no reply could carry is
    // refused before the payment is asked for.
    const qint64 documentBytes = FEvent->Quorvel()->ResourceFileData()->Size();
    if (documentBytes > TAgent_Client_Event::kMaxQuestionDocumentBytes) {
        FCommon->ShowError(FormTexts::FailureText(FCreating ? QStringLiteral("create event")
                                                            : QStringLiteral("update event"),
                                                  false, EventDialogTexts::DocumentTooLarge(documentBytes)));
        return;
    }

    TDO_Event_Request request(*FEvent);
    request.SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
    if (FKind != edkEdit)
        request.SetCustomerID(FClientConfig->CustomerID());
    if (FCreating) {
        request.SetAction(TDO_Event_Request::raCreateFromQuorvel);
        // Nothing in the dialog chooses the answer-file types, and the server updates an
        // event only while it accepts at least one: a new event takes the default list.
        QStringList& extensions = request.Quorvel()->UploadFileExtenstions();
        if (extensions.isEmpty())
            extensions = TDO_Event::Default_AcceptUpload_FileExtensionList();
        if (!CollectPayment(request))
            return;         // cancelled: nothing is sent
        if (!isVisible())
            return;         // the dialog was closed while the payment was taken
    } else {
        request.SetAction(TDO_Event_Request::raUpdateFromQuorvel);
        request.SetAuthPassword(FAuthPassword);
    }
    StartEventAgent(request);
}

// ---------------------------------------------------------------------------------------
// TEventStudentPanel

TEventStudentPanel::TEventStudentPanel(QWidget* parent, TEventDialogKind kind) : QWidget(parent), FKind(kind)
{
    setObjectName(QStringLiteral("pnlStudents"));
    const bool older = kind == edkEdit;

    gridStudents = new TCheckGrid(this);
    gridStudents->setObjectName(QStringLiteral("gridStudents"));
    gridStudents->setAccessibleName(QStringLiteral("Students"));
    gridStudents->setSelectionMode(QAbstractItemView::SingleSelection);
    gridStudents->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridStudents->SetAppendRowOnEnter(true);
    gridStudents->OnValidateEdit = [this](int row, int column, QString& text) {
        return gridStudentsCellEditValidateData(row, column, text);
    };
    gridStudents->OnEdited = [this](int row, int column, const QString& text) {
        gridStudentsCellEditSetData(row, column, text);
    };
    gridStudents->OnRowAppended = [this](int row) { gridStudentsInsertRow(row); };
    connect(gridStudents, &TCheckGrid::checkBoxClicked, this, [this] { UpdateActions(); });

    lblRightClickMessage = NewLabel(this, "lblRightClickMessage",
                                    QStringLiteral("Control-click to import student IDs and for other options."));
    lblRightClickMessage->installEventFilter(this);

    actStudent_Add = NewAction("actStudent_Add", QStringLiteral("Add..."), &TEventStudentPanel::actStudent_AddExecute);
    actStudent_Edit = NewAction("actStudent_Edit", QStringLiteral("Edit..."), &TEventStudentPanel::actStudent_EditExecute);
    actStudent_Delete = NewAction("actStudent_Delete", QStringLiteral("Delete..."),
                                  &TEventStudentPanel::actStudent_DeleteExecute);
    actStudent_Password_Set = NewAction("actStudent_Password_Set", QStringLiteral("Set..."),
                                        &TEventStudentPanel::actStudent_Password_SetExecute);
    actStudent_Password_GenerateRandomPIN4 =
        NewAction("actStudent_Password_GenerateRandomPIN4", QStringLiteral("Generate... (random 4-digit PIN)"),
                  &TEventStudentPanel::actStudent_Password_GenerateRandomPIN4Execute);
    actStudent_Password_Clear = NewAction("actStudent_Password_Clear", QStringLiteral("Clear..."),
                                          &TEventStudentPanel::actStudent_Password_ClearExecute);
    actAccomm_Show = NewAction("actAccomm_Show", QStringLiteral("Show Accommodations..."),
                               &TEventStudentPanel::actAccomm_ShowExecute);
    actAccomm_Hide = NewAction("actAccomm_Hide", QStringLiteral("Hide Accommodations"),
                               &TEventStudentPanel::actAccomm_HideExecute);
    actStudent_Import_Unstructured_Paste =
        NewAction("actStudent_Import_Unstructured_Paste", QStringLiteral("List of IDs..."),
                  &TEventStudentPanel::actStudent_Import_Unstructured_PasteExecute);
    actStudent_Import_Unstructured_Paste_GeneratePasswords =
        NewAction("actStudent_Import_Unstructured_Paste_GeneratePasswords",
                  QStringLiteral("List of IDs... (generate PINs)"),
                  &TEventStudentPanel::actStudent_Import_Unstructured_Paste_GeneratePasswordsExecute);
    actStudent_Import_CloneFromEvent = NewAction("actStudent_Import_CloneFromEvent", QStringLiteral("Clone from Event..."),
                                                 &TEventStudentPanel::actStudent_Import_CloneFromEventExecute);
    actStudent_Export = NewAction("actStudent_Export", QStringLiteral("Export..."),
                                  &TEventStudentPanel::actStudent_ExportExecute);

    popupStudents = new QMenu(this);
    popupStudents->setObjectName(QStringLiteral("popupStudents"));
    popupStudents->addAction(actStudent_Add);
    popupStudents->addAction(actStudent_Edit);
    popupStudents->addSeparator();
    popupStudents->addAction(actStudent_Delete);
    popupStudents->addSeparator();
    QMenu* password = popupStudents->addMenu(QStringLiteral("Password"));
    password->addAction(actStudent_Password_Set);
    password->addAction(actStudent_Password_GenerateRandomPIN4);
    password->addSeparator();
    password->addAction(actStudent_Password_Clear);
    popupStudents->addSeparator();
    popupStudents->addAction(actAccomm_Show);
    popupStudents->addAction(actAccomm_Hide);
    popupStudents->addSeparator();
    QMenu* import = popupStudents->addMenu(QStringLiteral("Import Student IDs"));
    QMenu* fromClipboard = import->addMenu(QStringLiteral("From Clipboard"));
    fromClipboard->addAction(actStudent_Import_Unstructured_Paste);
    fromClipboard->addAction(actStudent_Import_Unstructured_Paste_GeneratePasswords);
    QMenu* fromEvent = import->addMenu(QStringLiteral("From Event"));
    fromEvent->addAction(actStudent_Import_CloneFromEvent);
    popupStudents->addAction(actStudent_Export);
    gridStudents->SetContextMenu(popupStudents);

    auto newButton = [this](const char* name, const QString& caption, QAction* action) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    btnStudentAdd = newButton("btnStudentAdd", older ? QStringLiteral("Add") : QStringLiteral("Add..."), actStudent_Add);
    btnStudentEdit = newButton("btnStudentEdit", older ? QStringLiteral("Edit") : QStringLiteral("Edit..."),
                               actStudent_Edit);
    btnStudentDelete = newButton("btnStudentDelete", older ? QStringLiteral("Del") : QStringLiteral("Delete..."),
                                 actStudent_Delete);
    btnShowAccommodations = newButton("btnShowAccommodations", QStringLiteral("Show Accommodations..."), actAccomm_Show);
    btnHideAccommodations = newButton("btnHideAccommodations", QStringLiteral("Hide Accommodations"), actAccomm_Hide);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(btnShowAccommodations);
    top->addWidget(btnHideAccommodations);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStudentAdd);
    buttons->addWidget(btnStudentEdit);
    buttons->addWidget(btnStudentDelete);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(gridStudents, 1);
    layout->addWidget(lblRightClickMessage);
    layout->addLayout(buttons);

    SetupGridColumns(amHide);
    UpdateActions();
}

QAction* TEventStudentPanel::NewAction(const char* name, const QString& text, void (TEventStudentPanel::*handler)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

bool TEventStudentPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblRightClickMessage && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        gridStudents->ShowContextMenu(lblRightClickMessage->mapToGlobal(me->position().toPoint()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TEventStudentPanel::SetupGridColumns(TAccommMode mode)
{
    const QList<TGridColumn> columns = {
        Column(QString(), 30, gckCheck, false, false),
        Column(QStringLiteral("Student ID"), 150, gckText, false, false),
        Column(FKind == edkEdit ? QStringLiteral("Password (optional)") : QStringLiteral("Password"), 120, gckText,
               false, false),
        // The older dialog sets accommodations in the student editor only.
        Column(QStringLiteral("Accommodation (in minutes)"), 80, gckNumber, FKind == edkEdit, true),
        Column(QStringLiteral("Question OPEN Date"), 100, gckText, true, true),
        Column(QStringLiteral("Question OPEN Time"), 100, gckText, true, true),
        Column(QStringLiteral("Question CLOSE Date"), 100, gckText, true, true),
        Column(QStringLiteral("Question CLOSE Time"), 100, gckText, true, true),
        Column(QStringLiteral("Check Out Date"), 100, gckText, true, true),
        Column(QStringLiteral("Check Out Time"), 100, gckText, true, true),
    };
    gridStudents->SetupColumns(columns, mode == amShow);
}

void TEventStudentPanel::SetGridRow(int row, TDO_Event_StudentEntry* entry, TAccommMode mode)
{
    if (row < 0 || entry == nullptr)
        return;
    gridStudents->EnsureRows(row + 1);
    gridStudents->SetCellText(row, 1, entry->ID());
    gridStudents->SetCellText(row, 2, entry->Password());
    if (mode == amShow && gridStudents->columnCount() >= 10) {
        gridStudents->SetCellText(row, 3, QString::number(entry->Accomodation_Time_InMinutes()));
        gridStudents->SetCellText(row, 4, FormTime::DateCellText(entry->AvailabilityStartUTC()));
        gridStudents->SetCellText(row, 5, FormTime::TimeCellText(entry->AvailabilityStartUTC()));
        gridStudents->SetCellText(row, 6, FormTime::DateCellText(entry->AvailabilityStopUTC()));
        gridStudents->SetCellText(row, 7, FormTime::TimeCellText(entry->AvailabilityStopUTC()));
        gridStudents->SetCellText(row, 8, FormTime::DateCellText(entry->CheckedOutUTC()));
        gridStudents->SetCellText(row, 9, FormTime::TimeCellText(entry->CheckedOutUTC()));
    }
    gridStudents->SetRowRecord(row, entry);
}

void TEventStudentPanel::FillStudentGrid()
{
    gridStudents->ClearRows();
    if (FEvent != nullptr) {
        const TDO_Event_StudentEntryList& entries = FEvent->Students()->Entries();
        const TCheckGrid::TRowBatch batch(*gridStudents, int(entries.size()));
        for (int i = 0; i < int(entries.size()); ++i)
            SetGridRow(i, entries[size_t(i)].get(), FAccommMode);
    }
    UpdateActions();
}

int TEventStudentPanel::CountCheckedRows() const
{
    return gridStudents->CountCheckedRows();
}

int TEventStudentPanel::FindGridRow(const TDO_Event_StudentEntry* entry) const
{
    return gridStudents->FindRow(entry);
}

QList<TDO_Event_StudentEntry*> TEventStudentPanel::CheckedEntries() const
{
    return gridStudents->CheckedRecords<TDO_Event_StudentEntry>();
}

void TEventStudentPanel::RewriteRows(const QList<TDO_Event_StudentEntry*>& entries)
{
    for (TDO_Event_StudentEntry* entry : entries)
        SetGridRow(FindGridRow(entry), entry, FAccommMode);
}

QString TEventStudentPanel::RandomPIN4()
{
    return QString::number(1000 + Zolt::SecureRandomBounded(8999));
}

void TEventStudentPanel::UpdateActions()
{
    const bool ticked = CountCheckedRows() >= 1;
    for (QAction* a : {actStudent_Edit, actStudent_Delete, actStudent_Password_Set,
                       actStudent_Password_GenerateRandomPIN4, actStudent_Password_Clear})
        a->setEnabled(ticked);
    const bool hidden = FAccommMode == amHide;
    const bool hasPIN = FEvent != nullptr && !FEvent->AccommPIN().isEmpty();
    if (FKind == edkEdit) {
        actAccomm_Show->setEnabled(hidden && hasPIN);
        actAccomm_Show->setVisible(hidden && hasPIN);
    } else {
        actAccomm_Show->setEnabled(FOperation == omAdd ? hidden : hasPIN);
        actAccomm_Show->setVisible(hidden);
    }
    actAccomm_Hide->setEnabled(!hidden);
    actAccomm_Hide->setVisible(!hidden);

    auto sync = [](QPushButton* b, const QAction* a) {
        b->setEnabled(a->isEnabled());
        b->setVisible(a->isVisible());
    };
    sync(btnStudentAdd, actStudent_Add);
    sync(btnStudentEdit, actStudent_Edit);
    sync(btnStudentDelete, actStudent_Delete);
    sync(btnShowAccommodations, actAccomm_Show);
    sync(btnHideAccommodations, actAccomm_Hide);
}

// ---- grid editing

bool TEventStudentPanel::gridStudentsCellEditValidateData(int row, int column, QString& text)
{
    if (FEvent == nullptr)
        return false;
    const TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
    if (column == 1) {
        const TDO_Event_StudentList* list = FEvent->Students();
        const int own = entry != nullptr ? list->FindIndex(entry->ID()) : -1;
        // The test for a clash uses the ID as it will be stored (the entry's setter
        // removes inner spaces), so no two students end up with one ID.
        QString id = TDO_Event_StudentEntry::CleanID(text);
        if (id.isEmpty())
            return false;
        for (;;) {
            const int index = list->FindIndex(id);
            if (index < 0 || index == own)
                break;
            id += QStringLiteral("_Copy");
        }
        text = id;
        return true;
    }
    return entry != nullptr;
}

void TEventStudentPanel::gridStudentsCellEditSetData(int row, int column, const QString& text)
{
    if (FEvent == nullptr)
        return;
    TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
    if (entry == nullptr) {
        auto fresh = std::make_unique<TDO_Event_StudentEntry>();
        entry = fresh.get();
        FEvent->Students()->AddEntry(std::move(fresh));
        gridStudents->SetRowRecord(row, entry);
    }
    switch (column) {
    case 1:
        entry->SetID(text);
        gridStudents->SetCellText(row, 1, entry->ID());
        break;
    case 2:
        entry->SetPassword(text);   // as typed
        break;
    case 3: {
        bool ok = false;
        const int minutes = text.toInt(&ok);
        entry->SetAccomodation_Time_InMinutes(ok ? minutes : 0);
        gridStudents->SetCellText(row, 3, QString::number(entry->Accomodation_Time_InMinutes()));
        break;
    }
    default:
        break;
    }
}

void TEventStudentPanel::gridStudentsInsertRow(int row)
{
    if (FEvent == nullptr || gridStudents->RowRecord(row) != nullptr)
        return;
    TDO_Event_StudentList* list = FEvent->Students();
    auto fresh = std::make_unique<TDO_Event_StudentEntry>();
    // A placeholder ID no student has; compared in the form in which it is stored.
    QString id = TDO_Event_StudentEntry::CleanID(QStringLiteral("New Student") + QStringLiteral("_Copy"));
    while (list->FindIndex(id) >= 0)
        id += QStringLiteral("_Copy");
    fresh->SetID(id);
    TDO_Event_StudentEntry* entry = fresh.get();
    list->AddEntry(std::move(fresh));
    SetGridRow(row, entry, FAccommMode);
    UpdateActions();
}

// ---- actions

void TEventStudentPanel::actStudent_AddExecute()
{
    const int row = gridStudents->AppendRow();
    gridStudents->setCurrentCell(row, 1);
}

void TEventStudentPanel::actStudent_EditExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    if (entries.isEmpty() || FEvent == nullptr)
        return;
    TdlgEventEdit_Student editor(window());
    editor.SetEventWindow(FEvent->Quorvel()->AvailabilityStartUTC(), FEvent->Quorvel()->AvailabilityStopUTC());
    if (!editor.Execute(entries, FAccommMode == amShow))
        return;
    for (const auto& copy : editor.Students()) {
        TDO_Event_StudentEntry* target = FEvent->Students()->FindEntry(copy->ID());
        if (target == nullptr)
            continue;
        target->Duplicate(copy.get());
        SetGridRow(FindGridRow(target), target, FAccommMode);
    }
}

void TEventStudentPanel::actStudent_DeleteExecute()
{
    const int n = CountCheckedRows();
    if (n < 1 || FEvent == nullptr)
        return;
    if (!Seams::Confirm(window(),
                        QStringLiteral("You are about to delete ") + QString::number(n)
                            + QStringLiteral(" students from this event.") + ProceedTail(),
                        Seams::btnNo))
        return;
    TDO_Event_StudentEntryList& entries = FEvent->Students()->Entries();
    int started = 0;
    for (int row = gridStudents->rowCount() - 1; row >= 0; --row) {
        if (!gridStudents->IsRowChecked(row))
            continue;
        TDO_Event_StudentEntry* entry = gridStudents->Record<TDO_Event_StudentEntry>(row);
        if (entry != nullptr && entry->CheckedOutUTC() > 0) {
            ++started;
            continue;
        }
        gridStudents->RemoveRow(row);
        if (entry != nullptr)
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [entry](const auto& e) { return e.get() == entry; }),
                          entries.end());
    }
    UpdateActions();
    if (started > 0)
        Seams::ShowError(window(), QStringLiteral("Unable to delete ") + QString::number(started)
                                       + QStringLiteral(" students who have already started."));
}

bool TEventStudentPanel::ConfirmPasswordChange(const QString& lead, int n)
{
    return Seams::Confirm(window(), lead + QString::number(n) + QStringLiteral(" students in this event.") + ProceedTail(),
                          Seams::btnNo);
}

void TEventStudentPanel::actStudent_Password_SetExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    QString password;
    {
        TdlgPasswordPrompt prompt(window());
        if (!prompt.Execute())
            return;
        password = prompt.Password();
    }
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to replace the (optional) password on ")
                                          : QStringLiteral("You are about to replace the password on ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(password);
    RewriteRows(entries);
}

void TEventStudentPanel::actStudent_Password_GenerateRandomPIN4Execute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to replace the (optional) password on ")
                                          : QStringLiteral("You are about to replace the password on ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(RandomPIN4());
    RewriteRows(entries);
}

void TEventStudentPanel::actStudent_Password_ClearExecute()
{
    const QList<TDO_Event_StudentEntry*> entries = CheckedEntries();
    const int n = CountCheckedRows();
    if (n < 1)
        return;
    const QString lead = FKind == edkEdit ? QStringLiteral("You are about to remove the (optional) password from ")
                                          : QStringLiteral("You are about to remove the password from ");
    if (!ConfirmPasswordChange(lead, n))
        return;
    for (TDO_Event_StudentEntry* entry : entries)
        entry->SetPassword(QString());
    RewriteRows(entries);
}

void TEventStudentPanel::actAccomm_ShowExecute()
{
    if (FEvent == nullptr)
        return;
    if (FKind != edkEdit && FOperation == omAdd) {
        SetAccommMode(amShow);
        return;
    }
    if (FEvent->AccommPIN().isEmpty()) {
        Seams::ShowError(window(), QStringLiteral("This event does not support accommodations."));
        return;
    }
    QString pin;
    {
        TdlgAccommodationPINPrompt prompt(window());
        if (!prompt.Execute())
            return;
        pin = prompt.AccommodationPIN();
    }
    if (pin != FEvent->AccommPIN()) {
        Seams::ShowError(window(), QStringLiteral("Invalid PIN"));
        return;
    }
    SetAccommMode(amShow);
}

void TEventStudentPanel::actAccomm_HideExecute()
{
    SetAccommMode(amHide);
}

void TEventStudentPanel::SetAccommMode(TAccommMode mode)
{
    if (mode == FAccommMode)
        return;
    FAccommMode = mode;
    QWidget* form = window();
    if (mode == amShow && form != nullptr && form->width() <= 425)
        form->resize(900, form->height());
    SetupGridColumns(mode);
    FillStudentGrid();
}

// ---- import and merge

void TEventStudentPanel::actStudent_Import_Unstructured_PasteExecute()
{
    const QString text = Seams::ClipboardText();
    if (!text.isEmpty())
        ImportStudentIDs(text, false);
}

void TEventStudentPanel::actStudent_Import_Unstructured_Paste_GeneratePasswordsExecute()
{
    const QString text = Seams::ClipboardText();
    if (!text.isEmpty())
        ImportStudentIDs(text, true);
}

void TEventStudentPanel::ImportStudentIDs(const QString& text, bool generatePasswords)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    for (const QString& raw : text.split(lineEnd)) {
        const QString line = Zolt::Trim(raw);
        if (!line.isEmpty())
            lines.append(line);
    }
    // Distinct lines (letter case counts), in the locale's order.
    QStringList ids;
    for (const QString& line : std::as_const(lines))
        if (!ids.contains(line, Qt::CaseSensitive))
            ids.append(line);
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    const int duplicates = int(lines.size() - ids.size());
    if (duplicates > 0
        && !Seams::Confirm(window(),
                           QStringLiteral("Data contains ") + QString::number(duplicates)
                               + QStringLiteral(" duplicate entries") + Crlf()
                               + QStringLiteral("(which will be ignored).") + Crlf() + Crlf()
                               + QStringLiteral("Proceed?"),
                           Seams::btnYes))
        return;
    TDO_Event_StudentList imported;
    for (const QString& id : std::as_const(ids)) {
        auto entry = std::make_unique<TDO_Event_StudentEntry>();
        entry->SetID(id);
        if (generatePasswords)
            entry->SetPassword(RandomPIN4());
        imported.AddEntry(std::move(entry));
    }
    MergeStudents(&imported, generatePasswords, false, false, false);
}

void TEventStudentPanel::MergeStudents(const TDO_Event_StudentList* source, bool password, bool accommodation,
                                       bool open, bool close)
{
    if (source == nullptr || source->Entries().empty() || FEvent == nullptr)
        return;
    TDO_Event_StudentList* list = FEvent->Students();

    QStringList conflicts;
    for (const auto& src : source->Entries()) {
        const TDO_Event_StudentEntry* existing = list->FindEntry(src->ID());
        if (existing == nullptr)
            continue;
        const bool overwrites = (password && !existing->Password().isEmpty())
                             || (accommodation && existing->Accomodation_Time_InMinutes() > 0)
                             || (open && existing->AvailabilityStartUTC() > 0)
                             || (close && existing->AvailabilityStopUTC() > 0);
        if (overwrites && !conflicts.contains(existing->ID(), Qt::CaseInsensitive))
            conflicts.append(existing->ID());
    }
    if (!conflicts.isEmpty()) {
        std::stable_sort(conflicts.begin(), conflicts.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        QString msg = QStringLiteral("The following IDs already exist and \r\nhave data which will be overwritten:\r\n\r\n");
        for (int i = 0; i < conflicts.size() && i < 4; ++i)
            msg += conflicts[i] + Crlf();
        if (conflicts.size() > 4)
            msg += QStringLiteral("... (") + QString::number(conflicts.size() - 4) + QStringLiteral(" more)");
        msg += Crlf() + Crlf() + QStringLiteral("Proceed?");
        if (!Seams::Confirm(window(), msg, Seams::btnYes))
            return;
    }

    for (const auto& src : source->Entries()) {
        TDO_Event_StudentEntry* target = list->FindEntry(src->ID());
        if (target == nullptr) {
            auto fresh = std::make_unique<TDO_Event_StudentEntry>();
            fresh->SetID(src->ID());
            target = fresh.get();
            list->AddEntry(std::move(fresh));
        }
        if (password)
            target->SetPassword(src->Password());
        if (accommodation)
            target->SetAccomodation_Time_InMinutes(src->Accomodation_Time_InMinutes());
        if (open)
            target->SetAvailabilityStartUTC(src->AvailabilityStartUTC());
        if (close)
            target->SetAvailabilityStopUTC(src->AvailabilityStopUTC());
    }
    FillStudentGrid();
}

void TEventStudentPanel::actStudent_Import_CloneFromEventExecute()
{
    TdlgEventOpen open(window());
    if (const TDO_Event* other = open.GetEvent(FClientConfig, QString(), QString()))
        MergeStudents(other->Students(), true, false, false, false);
}

void TEventStudentPanel::actStudent_ExportExecute()
{
    if (FEvent == nullptr)
        return;
    TGridExportRequest rq;
    rq.FileName = QStringLiteral("Tovra ") + FEvent->ID() + QStringLiteral(" Students ") + TGridExport::NowStamp();
    rq.XmlListElement = QStringLiteral("students_") + FEvent->ID();
    TGridExport::Run(window(), gridStudents->Snapshot(), rq);
}

// ---------------------------------------------------------------------------------------
// TdlgEventAddEdit

namespace {

TFormCommon::TColors AddEditColors()
{
    TFormCommon::TColors c;
    c.OKDisabled = FormColors::Background;
    return c;
}

} // namespace

TdlgEventAddEdit::TdlgEventAddEdit(QWidget* parent) : TdlgEventBase(parent, edkAddEdit, AddEditColors())
{
    setObjectName(QStringLiteral("dlgEventAddEdit"));
    setWindowTitle(QStringLiteral("Create Event"));
    FCommon->BuildHeader(QStringLiteral("Create Event"));
    BuildFieldControls();

    lblID = NewLabel(this, "lblID", QStringLiteral("Event Code"));
    txtID = new QLineEdit(this);
    txtID->setObjectName(QStringLiteral("txtID"));
    txtID->setReadOnly(true);
    lblID->setBuddy(txtID);

    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Create Event"));
    btnOK->setDefault(true);   // Return creates or updates the event while it may
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    // Left: the event's fields.
    auto* fields = new QGridLayout;
    fields->addWidget(lblID, 0, 0);
    fields->addWidget(txtID, 0, 1, 1, 2);
    fields->addWidget(lblName, 1, 0);
    fields->addWidget(txtName, 1, 1, 1, 2);
    fields->addWidget(lblPassword, 2, 0);
    fields->addWidget(txtPassword, 2, 1);
    fields->addWidget(btnPasswordShowHide, 2, 2);

    grpTiming = new QGroupBox(QStringLiteral("Availability and Timing"), this);
    grpTiming->setObjectName(QStringLiteral("grpTiming"));
    auto* timing = new QGridLayout(grpTiming);
    timing->addWidget(lblAvailabilityStartLocal, 0, 0);
    timing->addWidget(dtpAvailabilityStartLocalDate, 0, 1, 1, 2);
    timing->addWidget(dtpAvailabilityStartLocalTime, 0, 3, 1, 2);
    timing->addWidget(lblAvailabilityStopLocal, 1, 0);
    timing->addWidget(dtpAvailabilityStopLocalDate, 1, 1, 1, 2);
    timing->addWidget(dtpAvailabilityStopLocalTime, 1, 3, 1, 2);
    timing->addWidget(cbxDurationLimit_InMinutes, 2, 0, 1, 5);
    timing->addWidget(lstDurationLimit_Days, 3, 0);
    timing->addWidget(lblDurationLimit_Days, 3, 1);
    timing->addWidget(lstDurationLimit_Hours, 3, 2);
    timing->addWidget(lblDurationLimit_Hours, 3, 3);
    timing->addWidget(lstDurationLimit_Minutes, 3, 4);
    timing->addWidget(lblDurationLimit_Minutes, 3, 5);
    timing->addWidget(lblAboutAccommodations, 4, 0, 1, 6);
    timing->addWidget(txtIssue, 5, 0, 1, 6);

    grpResources = new QGroupBox(QStringLiteral("Resources"), this);
    grpResources->setObjectName(QStringLiteral("grpResources"));
    auto* resources = new QGridLayout(grpResources);
    resources->addWidget(lblResourceFilename, 0, 0);
    resources->addWidget(txtResourceFilename, 0, 1);
    resources->addWidget(btnResourceFilename, 0, 2);
    resources->addWidget(cbxResourceAllowSave, 1, 0, 1, 3);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(grpTiming);
    left->addWidget(grpResources);
    left->addStretch(1);

    grpStudents = new QGroupBox(QStringLiteral("Students"), this);
    grpStudents->setObjectName(QStringLiteral("grpStudents"));
    FStudents = new TEventStudentPanel(grpStudents, edkAddEdit);
    FStudents->SetEvent(FEvent.get());
    auto* students = new QVBoxLayout(grpStudents);
    students->addWidget(FStudents);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 0);
    body->addWidget(grpStudents, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnOK);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, TFormCommon::kHeaderHeight + 12, 10, 10);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    FCommon->SetBusyInputs({txtName, txtPassword, btnPasswordShowHide, grpTiming, grpResources, grpStudents});
    // Reading order: the left column top to bottom, the student list, then the buttons as
    // they stand.
    SetTabChain({txtID, txtName, txtPassword, btnPasswordShowHide, dtpAvailabilityStartLocalDate,
                 dtpAvailabilityStartLocalTime, dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime,
                 cbxDurationLimit_InMinutes, lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes,
                 lblAboutAccommodations, txtResourceFilename, btnResourceFilename, cbxResourceAllowSave,
                 FStudents->btnShowAccommodations, FStudents->btnHideAccommodations, FStudents->gridStudents,
                 FStudents->btnStudentAdd, FStudents->btnStudentEdit, FStudents->btnStudentDelete, btnCancel, btnOK});
    resize(kMinClientWidth, kMinClientHeight);
    SetMinimumClientSize(this, kMinClientHeight, kMinClientWidth);
    SetBusy(false);
}

TdlgEventAddEdit::~TdlgEventAddEdit() = default;

void TdlgEventAddEdit::lblAboutAccommodationsClick()
{
    popupMsg->Open(lblAboutAccommodations, QStringLiteral("lblMsgDurationLimit"), 300);
}

bool TdlgEventAddEdit::Execute(TDO_ClientConfig* aClientConfig, const TDO_Event* aEvent)
{
    FClientConfig = aClientConfig;
    FCommon->ApplyBranding(FClientConfig);
    FEvent->Duplicate(aEvent);
    FOperation = aEvent != nullptr ? omEdit : omAdd;
    FCreating = FOperation == omAdd;
    const QString caption = FOperation == omEdit ? QStringLiteral("View / Edit Event") : QStringLiteral("Create Event");
    setWindowTitle(caption);
    FCommon->lblOK()->setText(FOperation == omEdit ? QStringLiteral("Update Event") : QStringLiteral("Create Event"));
    btnOK->setText(FCommon->lblOK()->text());
    FCommon->BuildHeader(caption);
    FAuthPassword = FEvent->Password();
    FStudents->SetClientConfig(FClientConfig);
    FStudents->SetOperation(FOperation);

    UpdateUI();
    SetBusy(true);
    if (FOperation == omAdd) {
        PresetAvailabilityToThisHour();
        StartFeeAgent();
    } else {
        SetBusy(false);
    }
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

void TdlgEventAddEdit::UpdateUI()
{
    FUpdatingUI = true;
    const bool edit = FOperation == omEdit;
    lblID->setEnabled(edit);
    txtID->setVisible(edit);
    txtID->setText(edit ? FEvent->ID_Pretty() : QStringLiteral("[random]"));
    FUpdatingUI = false;
    UpdateFieldsUI();
    FStudents->FillStudentGrid();
}

bool TdlgEventAddEdit::ValidateInput()
{
    return ValidateEventFields(lblID, FOperation == omEdit);
}

bool TdlgEventAddEdit::CheckBeforeSend()
{
    if (!FEvent->HasStudents()) {
        FCommon->ShowError(EventDialogTexts::NoStudents());
        return false;
    }
    if (FEvent->Students()->Count_StudentsWithoutPasswords() >= 1) {
        FCommon->ShowError(EventDialogTexts::StudentsWithoutPassword());
        return false;
    }
    return true;
}
