/*
 * Builds the field controls the event dialogs share, stores each edit in the dialog's own FEvent,
 * validates that event and sends it to the server on OK, after a payment when the event is new.
 * FUpdatingUI silences the name, password, date and duration handlers while the controls are
 * filled from FEvent. A request ends in a handler that closes the dialog or shows the failure.
 * Updates and the fee query run in the dialog's FAgent and stop with it. A create request belongs
 * to a separate reply object that outlives the dialog, so a paid event still gets its receipt.
 */
#include "ui/event/Form_EventDialogBase.h"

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
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_DateEdits.h"
#include "ui/kit/Form_Seams.h"
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"
#include "ui/payment/Dlg_SelectPaymentMethodFMX.h"
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// 24 x 60 x 60 x 1000. A TDateTime counts days, so multiplying by this gives milliseconds.
constexpr double kMsPerDay = 86400000.0;

// Fills the list with zero-padded numbers from 0 up to last: last 55 with step 5 gives the twelve
// items "00", "05" to "55". The other helpers read the number from the item's text, not from its
// index, so a step other than 1 needs no conversion.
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
    // toInt reads base 10 unless told otherwise, so the padded "08" gives 8. A list with nothing
    // selected has an empty text, which fails to convert and counts as 0.
    const int v = list->currentText().toInt(&ok);
    return ok ? v : 0;
}

// Selects the first item, then the item whose number is value (when there is one).
void SelectListNumber(QComboBox* list, int value)
{
    // This selection stands when no item matches: 7 minutes in a list of fives shows "00".
    list->setCurrentIndex(0);
    for (int i = 0; i < list->count(); ++i) {
        bool ok = false;
        // A failed conversion also returns 0, so ok must be checked as well, or a text that is no
        // number would match the value 0. The order matters: toInt sets ok before it is read.
        if (list->itemText(i).toInt(&ok) == value && ok) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

// A list beside its unit word ("Days"): linked to it, and named by the heading and the word.
void NameUnitList(QComboBox* list, QLabel* unit, const QString& heading)
{
    // The heading is part of the name because the unit alone does not say what is being set: a
    // screen reader gets "Duration LIMIT Days" rather than "Days".
    unit->setBuddy(list);
    list->setAccessibleName(heading + QLatin1Char(' ') + unit->text());
}

// The label names the date edit; the two edits say which part they hold.
void NameDateTimePair(QLabel* label, QDateEdit* date, QTimeEdit* time)
{
    // A label can have one buddy only, so the time edit is tied to the label through its
    // accessible name alone, such as "Question OPEN time".
    label->setBuddy(date);
    date->setAccessibleName(label->text() + QStringLiteral(" date"));
    time->setAccessibleName(label->text() + QStringLiteral(" time"));
}
// The replies alive: awaited, or being handled (a late receipt still open). Main thread.
std::vector<TEventCreateReply*>& LiveReplies()
{
    // The pointers are not owned. A reply adds itself in its constructor and removes itself in its
    // destructor, so an entry is valid for as long as it is listed.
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
    // The document's size is rounded up and the limit down, so a refused document is shown with a
    // larger number than the limit: 1 MB plus one byte reads as 2 MB.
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
    // Escaped because the address is placed inside an href attribute, where a raw quote or
    // ampersand could break the markup.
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

// Returns -1, 0 or 1 for a before, equal to or after b. Both are rounded to whole milliseconds
// first, so two values for the same moment that differ only in the last bits of their fractions
// count as equal. One minute apart, 1/1440 of a day, is a difference of 60000.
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
    // QObject gets no parent, so destroying the dialog or its owner does not delete this reply. It
    // ends itself with deleteLater() in Finished().
    setObjectName(QStringLiteral("EventCreateReply"));
    // The reply keeps its own configuration, since it may need the branding for a receipt after
    // the dialog has gone. A null config leaves the new object as constructed.
    FConfig = std::make_unique<TDO_ClientConfig>();
    if (config != nullptr)
        FConfig->Duplicate(config);
    LiveReplies().push_back(this);
    // The agent frees itself after every queued finished() handler has run.
    connect(agent, &QThread::finished, this, &TEventCreateReply::Finished, Qt::QueuedConnection);
}

TEventCreateReply::~TEventCreateReply()
{
    // This runs before the QObject destructor emits destroyed(), the signal CallWhenNonePending()
    // waits for, so the list no longer holds this reply when that signal goes out.
    auto& live = LiveReplies();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Creates the reply before starting the agent, so that the connection to finished() exists before
// the thread can end. A null agent gives a null result and nothing is counted. The returned reply
// deletes itself once it is handled, so a caller must not delete it, nor keep a plain pointer to
// it.
TEventCreateReply* TEventCreateReply::Start(TAgent_Client_Event* agent, const TDO_ClientConfig* config,
                                            QWidget* owner, QObject* context, THandler handler)
{
    if (agent == nullptr)
        return nullptr;
    auto* reply = new TEventCreateReply(agent, config, owner, context, std::move(handler));
    agent->start();
    return reply;
}

// Lets go of the dialog without stopping the request: the agent runs on and the reply stays on the
// live list, because the server may already be creating the event. Finished() then shows the
// receipt itself instead of calling into a dialog that has closed.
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
    // Even with nothing pending, fn is not called from within this call but from the event loop,
    // so the caller sees the same order in both cases. If context is destroyed first, the call is
    // dropped.
    if (LiveReplies().empty()) {
        QTimer::singleShot(0, context, fn);
        return;
    }
    // Queued: by the time it runs, the reply that went is no longer counted.
    for (TEventCreateReply* reply : LiveReplies())
        connect(reply, &QObject::destroyed, context, [fn] {
            // Every pending reply has this connection, and the list decides which one acts. With
            // two replies that go one after the other, the first leaves one entry and does
            // nothing, and the second leaves none and calls fn.
            if (LiveReplies().empty())
                fn();
        }, Qt::QueuedConnection);
}

void TEventCreateReply::Finished()
{
    // The receipt below is modal: the agent must outlive it.
    const TAgent_Thread::THandlerScope scope(FAgent);
    if (IsAttached()) {
        // The handler runs from a local variable, so clearing FHandler during the call, as
        // Detach() does, cannot destroy the function while it executes. The member is then set to
        // null explicitly, because a moved-from std::function is not guaranteed to be empty.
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
            // The receipt's parent is the owner given to Start(), which is the dialog's parent and
            // not the closed dialog itself.
            TdlgPaymentReceipt_EventCreate receipt(FOwner.data());
            receipt.Execute(FConfig.get(), created);
        }
        // Emitted for every detached reply, after the receipt has been closed. The code is empty
        // when the request failed or its event came without one, so a listener must expect an
        // empty string.
        emit kept(id);
    }
    // Deferred because the object is still inside its own slot. Until the event loop deletes it,
    // the reply still counts in PendingCount().
    deleteLater();
}

// ---------------------------------------------------------------------------------------
// TdlgEventBase

TdlgEventBase::TdlgEventBase(QWidget* parent, TEventDialogKind kind)
    : QDialog(parent),
      FKind(kind),
      FPaymentReqs(std::make_unique<TquilPayment_Data_PaymentRequirements>()),
      FEvent(std::make_unique<TDO_Event>()),
      FAgent(this)
{
    TFormCommon::TColors colors;
    if (kind != edkCreate)
        colors.OKDisabled = FormColors::Background;
    FCommon = new TFormCommon(this, colors);
    FCommon->SetValidator([this] { return ValidateInput(); });
}

TdlgEventBase::~TdlgEventBase()
{
    FUpdatingUI = true;     // no handler works on the event while the controls go
    // done() stops the agent too, but a dialog can be destroyed without being closed. A create
    // reply still waiting would otherwise call a handler that holds a dangling this.
    StopAgent();
}

// Covers both places a request can live: FAgent for the fee query and updates, FCreateReply for a
// create. ValidateEventFields() fails while this is true, which keeps a second request from being
// sent.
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

// Cuts the value down to its hour instead of rounding: 14:37:25 becomes 14:00:00 on the same day,
// and so does 14:00:00 itself.
TDateTime TdlgEventBase::StartOfHour(TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    return ZoltTime::EncodeDateTime(y, mo, d, h, 0, 0, 0);
}

void TdlgEventBase::BuildFieldControls()
{
    // True for every kind but edkAddEdit. That kind has no "?" button, so
    // btnDurationLimit_InMinutes is not created for it and must not be used without checking the
    // kind.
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
    // The last items bound what can be entered: 14 days, 23 hours and 55 minutes make 20160 + 1380
    // + 55 = 21595 minutes. An event may hold a limit that these lists cannot show, such as one
    // that is not a multiple of five minutes.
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
    // The label does not handle its link itself, so no link signal comes from it. eventFilter()
    // turns a mouse release or a key press on the label into lblAboutAccommodationsClick().
    lblAboutAccommodations->setTextInteractionFlags(Qt::NoTextInteraction);
    lblAboutAccommodations->setCursor(Qt::PointingHandCursor);
    lblAboutAccommodations->setText(QStringLiteral("<a href=\"#\">%1</a>")
                                        .arg(older ? QStringLiteral("About accommodations...")
                                                   : QStringLiteral("About duration limits and accommodations...")));
    lblAboutAccommodations->installEventFilter(this);
    // A link a keyboard reaches too: Tab stops on it, Space or Return opens it.
    lblAboutAccommodations->setFocusPolicy(Qt::TabFocus);
    // The transparent border takes the same pixel as the dotted one, so the text does not shift
    // when the label gains or loses the focus.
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

    // The change signals are connected last, when the lists have their items and the edits their
    // first values. Connected earlier, building the controls would run the handlers, which write
    // to FEvent and revalidate while some controls do not exist yet.
    connect(txtName, &QLineEdit::textChanged, this, [this] { txtNameChangeTracking(); });
    connect(txtPassword, &QLineEdit::textChanged, this, [this] { txtPasswordChangeTracking(); });
    connect(btnPasswordShowHide, &QPushButton::clicked, this, [this] { btnPasswordShowHideClick(); });
    connect(dtpAvailabilityStartLocalDate, &QDateEdit::dateChanged, this, [this] { dtpAvailabilityStartLocalChange(); });
    connect(dtpAvailabilityStartLocalTime, &QTimeEdit::timeChanged, this, [this] { dtpAvailabilityStartLocalChange(); });
    connect(dtpAvailabilityStopLocalDate, &QDateEdit::dateChanged, this, [this] { dtpAvailabilityStopLocalChange(); });
    connect(dtpAvailabilityStopLocalTime, &QTimeEdit::timeChanged, this, [this] { dtpAvailabilityStopLocalChange(); });
    connect(cbxDurationLimit_InMinutes, &QCheckBox::toggled, this, [this] { cbxDurationLimit_InMinutesChange(); });
    // The three lists share one handler, which works out the whole limit from all of them
    // whichever one changed.
    for (QComboBox* list : {lstDurationLimit_Days, lstDurationLimit_Hours, lstDurationLimit_Minutes})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { lstDurationLimit_DaysChange(); });
    connect(btnResourceFilename, &QPushButton::clicked, this, [this] { btnResourceFilenameClick(); });
    connect(cbxResourceAllowSave, &QCheckBox::toggled, this, [this] { cbxResourceAllowSaveChange(); });
}

// Kept apart from BuildFieldControls() because not every dialog shows the code.
// ValidateEventFields() skips a null lblID when it resets the labels, but marks it without a check
// when the code is required, so a dialog that passes true must have called this first.
void TdlgEventBase::BuildEventCodeField()
{
    lblID = NewLabel(this, "lblID", QStringLiteral("Event Code"));
    txtID = new QLineEdit(this);
    txtID->setObjectName(QStringLiteral("txtID"));
    txtID->setReadOnly(true);
    lblID->setBuddy(txtID);
}

bool TdlgEventBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtResourceFilename && event->type() == QEvent::MouseButtonDblClick) {
        // The filter sees the event before the field does, so it must check the enabled state
        // itself. The double-click is consumed either way: on a disabled field it opens nothing,
        // and on an enabled one it does not select text.
        if (txtResourceFilename->isEnabled())
            btnResourceFilenameClick();
        return true;
    }
    // The whole label acts as the link: a release anywhere on it counts, not only one over the
    // underlined text.
    if (watched == lblAboutAccommodations && event->type() == QEvent::MouseButtonRelease) {
        if (lblAboutAccommodations->isEnabled())
            lblAboutAccommodationsClick();
        return true;
    }
    if (watched == lblAboutAccommodations && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Other keys go on to the base class, so Tab still moves the focus away from the label.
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

// Shows a limit in the check box and the lists. The signals are live, so the caller sets
// FUpdatingUI first, as UpdateFieldsUI() does. Otherwise each list set here would store a limit
// made of new and old parts. Zero and negative values both mean no limit.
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
    // For example, 1530 minutes give 1 day with 90 left, shown as 1 hour and 30 minutes.
    // lstDurationLimit_DaysChange() does the reverse.
    const int days = minutes / 1440;
    const int rest = minutes % 1440;
    SelectListNumber(lstDurationLimit_Days, days);
    SelectListNumber(lstDurationLimit_Hours, rest / 60);
    SelectListNumber(lstDurationLimit_Minutes, rest % 60);
}

void TdlgEventBase::UpdateFieldsUI()
{
    // Setting a control emits its change signal. Without this flag the handlers would write back
    // from controls that are only partly filled, for instance a limit made of the new days and the
    // old hours, and would replace what FEvent holds.
    FUpdatingUI = true;
    const TDO_Event_Quorvel* q = FEvent->Quorvel();
    txtName->setText(FEvent->Name());
    txtPassword->setText(FEvent->Password());
    txtResourceFilename->setText(q->ResourceFilename());
    cbxResourceAllowSave->setChecked(q->ResourceAllowSave());
    ShowUtcInEdits(q->AvailabilityStartUTC(), dtpAvailabilityStartLocalDate, dtpAvailabilityStartLocalTime);
    ShowUtcInEdits(q->AvailabilityStopUTC(), dtpAvailabilityStopLocalDate, dtpAvailabilityStopLocalTime);
    SetDurationControls(q->DurationLimit_InMinutes());
    // The silenced handlers have not revalidated, so the labels and the OK button still reflect
    // the earlier state until something else runs the validation.
    FUpdatingUI = false;
}

// Sets OPEN and CLOSE to the start of the current local hour: at 14:37 both become 14:00 today.
// ValidateEventFields() accepts equal times. FUpdatingUI must be off, or the two handler calls at
// the end return without storing anything.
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
    // Trimmed in the event only; the edit keeps what was typed. A name made of spaces is therefore
    // stored as empty and fails the validation.
    FEvent->SetName(Zolt::Trim(txtName->text()));
    Revalidate();
}

void TdlgEventBase::txtPasswordChangeTracking()
{
    if (FUpdatingUI)
        return;
    // Spaces typed before or after the password are not part of the stored one, which is the
    // password the event is sent with.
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
    // The date and the time are stored as one value, so a change to either edit reads both.
    // Clearing the pair stores an OPEN that is not set, which the validation then reports.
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
        // Each list that really moves runs lstDurationLimit_DaysChange(), which stores the sum so
        // far and revalidates.
        lstDurationLimit_Days->setCurrentIndex(0);
        lstDurationLimit_Hours->setCurrentIndex(0);
        lstDurationLimit_Minutes->setCurrentIndex(0);
        // The lists may have shown "00" already (a stored limit that no item shows, such
        // as 7 minutes): the limit goes off here, not through the lists' change.
        FEvent->Quorvel()->SetDurationLimit_InMinutes(0);
    } else {
        // Ticking the box stores no limit here. The event gets one when a list is changed.
        DurationLimitTicked();
    }
}

void TdlgEventBase::lstDurationLimit_DaysChange()
{
    if (FUpdatingUI)
        return;
    // The limit is rebuilt from what the lists show: 1 day, 2 hours and 30 minutes give 1440 + 120
    // + 30 = 1590. A stored 7 minutes, shown as "00", is lost here: setting the hours to "01"
    // stores 60, not 67.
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
    // An empty name means the choice was cancelled, and the event keeps the file it had.
    if (!file.isEmpty()) {
        FEvent->Quorvel()->SetResourceFileNameAndData(file);
        // Read back from the event, so the field shows the name the event holds and not the path
        // that was chosen.
        txtResourceFilename->setText(FEvent->Quorvel()->ResourceFilename());
    }
    Revalidate();
}

void TdlgEventBase::cbxResourceAllowSaveChange()
{
    // Needs no FUpdatingUI check: when UpdateFieldsUI() sets the box, this stores the value that
    // just came from the event. ValidateEventFields() does not look at the setting, so there is
    // nothing to revalidate.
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
    // The application's palette for this kind of widget still has the style's own disabled
    // colours, whatever SetLabelColor() has put into the label's palette.
    const QPalette standard = QApplication::palette(label);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, standard.color(QPalette::Disabled, role));
    label->setPalette(palette);
}

// With a null label only the text is shown and color is not used. ValidateEventFields() calls it
// that way after marking two labels itself.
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
    // Set by a click on "?" as well, so somebody who has already opened the help is not shown it
    // again when ticking the box.
    FDurationLimitPopupShownBefore = true;
    popupMsg->Open(lstDurationLimit_Days, QStringLiteral("lblMsgDurationLimit"), 256);
}

void TdlgEventBase::DurationLimitTicked()
{
    // The help opens by itself once per dialog at most, and not for edkAddEdit, which has no "?"
    // button.
    if (FKind != edkAddEdit && !FDurationLimitPopupShownBefore)
        btnDurationLimit_InMinutesClick();
}

// The checks of the event dialog and of the older edit dialog, in their order: the event
// code (when required), the name, OPEN, CLOSE, CLOSE not before OPEN, the question file and
// its bytes, the event password. A later timing issue's text replaces an earlier one's.
bool TdlgEventBase::ValidateEventFields(bool requireID)
{
    // A request under way makes the result false however complete the fields are. The checks still
    // run, so the labels keep showing what is missing.
    bool ok = !IsBusy();
    for (QLabel* l : {lblID, lblName, lblAvailabilityStartLocal, lblAvailabilityStopLocal, lblResourceFilename,
                      lblPassword})
        if (l != nullptr)
            ResetLabel(l);
    HideIssue();

    // The checks read the stored event and not the controls, so a handler has to store its value
    // before it calls Revalidate().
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
    // Equal times pass; CLOSE fails when it is at least a millisecond earlier after rounding. The
    // test also runs when a time is missing: with OPEN set and CLOSE still 0 it holds, and its
    // text replaces "CLOSE is required".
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
    // Checked apart from the name, because an event can carry a file name without the document's
    // bytes.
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
    // The two kinds of request end differently. The agent in FAgent is stopped, as nobody needs
    // its answer any more. A create request is only detached, since the server may already have
    // made the event, and its reply still has to show the credentials.
    FAgent.Stop();
    if (FCreateReply) {
        FCreateReply->Detach();
        FCreateReply = nullptr;
    }
}

// Asks the server for the processor, amount and description that CollectPayment() works with. The
// answer comes later, in FeeAgentTerminated(), and the dialog is busy until then. FClientConfig
// must be set before the call.
void TdlgEventBase::StartFeeAgent()
{
    StopAgent();
    SetBusy(true);
    auto* agent = new TAgent_Client_Customer(FClientConfig->ServerBaseURL(), FClientConfig->CustomerID());
    FAgent.Start<TAgent_Client_Customer>(agent, [this](TAgent_Client_Customer* a) { FeeAgentTerminated(a); });
}

void TdlgEventBase::FeeAgentTerminated(TAgent_Client_Customer* agent)
{
    // An answer that succeeded but carries no payment data is handled like a failure.
    const TDO_Config_Payment* fee = agent->Success() ? agent->Payment() : nullptr;
    if (fee != nullptr) {
        FPaymentReqs->SetPaymentProcessor(fee->Processor());
        FPaymentReqs->SetProductAmount_inCents(fee->CreateEvent_FeeInCents());
        FPaymentReqs->SetProductDescription(fee->CreateEvent_Description());
        // Stored in the configuration because CollectPayment() hands that same object to the
        // coupon dialog.
        FClientConfig->SetCouponServerBaseURL(fee->CouponServerBaseURL());
        SetBusy(false);
        // While the fee was fetched only Close could take the focus: the first field takes
        // it back.
        if (focusWidget() == nullptr || focusWidget() == btnCancel)
            txtName->setFocus();
        return;
    }
    FCommon->ShowAgentFailure(QStringLiteral("retrieve fee information"), *agent);
    // Without a fee no payment can be asked for, so the dialog does not stay open: it closes as
    // rejected after the message.
    SetBusy(false);
    done(QDialog::Rejected);
}

// Puts either a card token with the receipt address or a coupon transaction into the request,
// never both. False means that a dialog was cancelled or gave no usable result; the request then
// has no payment added and must not be sent.
bool TdlgEventBase::CollectPayment(TDO_Event_Request& request)
{
    TPaymentMethod method = pmStripe;
    {
        // The block destroys the selection dialog before the card or coupon dialog opens.
        TdlgSelectPaymentMethod dlg(this);
        if (!dlg.Execute(FClientConfig))
            return false;
        method = dlg.PaymentMethod();
    }
    if (method == pmStripe) {
        // An accepted card dialog is not enough: without a token there is nothing to charge, and
        // that counts as cancelled.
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
    // Copied, because the coupon dialog is a local variable and is gone when this method returns.
    request.CouponTransaction()->Duplicate(coupon.Transaction());
    return true;
}

void TdlgEventBase::StartEventAgent(const TDO_Event_Request& request)
{
    StopAgent();
    SetBusy(true);
    auto* agent = new TAgent_Client_Event(FClientConfig->ServerBaseURL(), request);
    if (FCreating) {
        // The reply gets this dialog's parent as owner for a late receipt, as the dialog may have
        // closed by then, and the dialog itself as context for the normal case.
        FCreateReply = TEventCreateReply::Start(agent, FClientConfig, parentWidget(), this,
                                                [this](TAgent_Client_Event* a) {
                                                    // Cleared before the result is handled. IsBusy()
                                                    // then no longer counts this reply, and the
                                                    // StopAgent() in done() does not detach a reply that
                                                    // is already being handled.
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
        // A success without an event code cannot be used: there would be no code to give to the
        // students or to write on the receipt. The dialog stays open and FEvent is left as it was.
        if (created == nullptr || created->ID().isEmpty()) {
            FCommon->ShowError(FormTexts::FailureText(QStringLiteral("create event"), false,
                                                      EventDialogTexts::ReplyWithoutEventCode()));
            return;
        }
        // From here FEvent holds the event as the server made it, code included, and no longer
        // depends on the agent's copy.
        FEvent->Duplicate(created);
        {
            TdlgPaymentReceipt_EventCreate receipt(this);
            receipt.Execute(FClientConfig, FEvent.get());
        }
        // Reached only after the modal receipt has been closed, and the receipt does not close
        // before the instructor confirms that the credentials are saved.
        done(QDialog::Accepted);
        return;
    }
    if (agent->Success()) {
        done(QDialog::Accepted);
        return;
    }
    // The dialog stays open after a failure with FEvent unchanged, so the instructor can correct
    // the fields and press OK again.
    FCommon->ShowAgentFailure(FCreating ? QStringLiteral("create event") : QStringLiteral("update event"), *agent);
}

// ---- OK

void TdlgEventBase::btnOKClick()
{
    // Validated again at the click, since the button's state dates from the last change. If the
    // check fails the button goes off, and the next line ends the attempt before any payment or
    // request.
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
