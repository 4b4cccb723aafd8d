/*
 * Edits one student entry, or several at once with common values, on private copies of the
 * caller's entries. Execute makes the copies, levels them to the first one and calls UpdateUI,
 * which fills the controls from that first copy. From then on the change handlers write what is
 * shown to the copies and run ValidateInput to enable or disable OK. FUpdatingUI silences the
 * handlers while code itself sets controls. SetEventWindow has to come before Execute, as a new
 * deferral starts from its times. Execute leaves at least one entry in FStudents, and the other
 * methods rely on that.
 */
#include "ui/event/Dlg_EventEdit_StudentFMX.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_DateTime.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_DateEdits.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <tuple>

namespace {

constexpr int kMinutesPerDay = 1440;

// The locale's long time format without its time-zone part, for a time edit.
QString LongTimeFormat()
{
    // A time edit has no section for a time zone, so each t is taken out and the space left behind
    // is trimmed: "h:mm:ss AP t" becomes "h:mm:ss AP". If nothing remains, a 24-hour format stands
    // in.
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    f = f.trimmed();
    return f.isEmpty() ? QStringLiteral("HH:mm:ss") : f;
}

// The locale's short date format, always with a four-digit year.
QString ShortDateFormat()
{
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // M/d/yy becomes M/d/yyyy. The test matters because yyyy itself contains yy twice, and
    // replacing would give eight letters.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

// Offers 0 to last in the given step, padded to two digits: last 55 with step 5 gives the twelve
// items 00, 05 up to 55. SelectNumber and SelectedNumber read the numbers back from these texts,
// so the items must stay plain numbers.
QComboBox* NewNumberList(QWidget* parent, const char* name, int last, int step)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i <= last; i += step)
        list->addItem(QString::number(i).rightJustified(2, QLatin1Char('0')));
    return list;
}

} // namespace

TdlgEventEdit_Student::TdlgEventEdit_Student(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgEventEdit_Student"));
    setWindowTitle(QStringLiteral("Edit Student"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The disabled primary face is the background colour in this dialog.
    TFormCommon::TColors colors;
    colors.OKDisabled = FormColors::Background;
    FCommon = new TFormCommon(this, colors);

    FLblStudentID = NewLabel(this, "lblStudentID", QStringLiteral("Student ID"), Qt::RichText);
    FTxtStudentID = new QLineEdit(this);
    FTxtStudentID->setObjectName(QStringLiteral("txtStudentID"));
    FTxtStudentID->setReadOnly(true);
    FTxtStudentID->setFocusPolicy(Qt::ClickFocus);   // not a tab stop
    // Read-only, and looks it: the window's colour where an edit takes typing.
    {
        QPalette readOnly = FTxtStudentID->palette();
        readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
        FTxtStudentID->setPalette(readOnly);
    }
    FLblStudentID->setBuddy(FTxtStudentID);

    FLblPassword = NewLabel(this, "lblPassword", QStringLiteral("Password"));
    FTxtPassword = new QLineEdit(this);
    FTxtPassword->setObjectName(QStringLiteral("txtPassword"));
    FLblPassword->setBuddy(FTxtPassword);
    FOptional = NewLabel(this, "TMSFMXHTMLText1", QStringLiteral("(optional)"), Qt::RichText);

    FLblDurationLimit = NewLabel(this, "lblDurationLimit_InMinutes", QStringLiteral("Duration LIMIT"));
    FLstDays = NewNumberList(this, "lstAccommodationTime_Days", 14, 1);
    FLstHours = NewNumberList(this, "lstAccommodationTime_Hours", 23, 1);
    FLstMinutes = NewNumberList(this, "lstAccommodationTime_Minutes", 55, 5);
    FLblDays = NewLabel(this, "lblAccommodationTime_Days", QStringLiteral("Days"));
    FLblHours = NewLabel(this, "lblAccommodationTime_Hours", QStringLiteral("Hours"));
    FLblMinutes = NewLabel(this, "lblAccommodationTime_Minutes", QStringLiteral("Minutes"));
    // Each list is named by the heading and the unit word under it.
    FLblDurationLimit->setBuddy(FLstDays);
    for (auto [list, unit] : {std::pair{FLstDays, FLblDays}, std::pair{FLstHours, FLblHours},
                              std::pair{FLstMinutes, FLblMinutes}}) {
        unit->setBuddy(list);
        list->setAccessibleName(FLblDurationLimit->text() + QLatin1Char(' ') + unit->text());
    }

    FCbxDeferred = new QCheckBox(QStringLiteral("Deferred"), this);
    FCbxDeferred->setObjectName(QStringLiteral("cbxDeferred"));

    const QString dateFormat = ShortDateFormat();
    const QString timeFormat = LongTimeFormat();
    auto newDate = [&](const char* name) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(dateFormat);
        e->setCalendarPopup(true);
        return e;
    };
    auto newTime = [&](const char* name) {
        auto* e = new QTimeEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(timeFormat);
        return e;
    };
    FLblStart = NewLabel(this, "lblAvailabilityStartLocal", QStringLiteral("Question OPEN"));
    FDtpStartDate = newDate("dtpAvailabilityStartLocalDate");
    FDtpStartTime = newTime("dtpAvailabilityStartLocalTime");
    FLblStop = NewLabel(this, "lblAvailabilityStopLocal", QStringLiteral("Question CLOSE"));
    FDtpStopDate = newDate("dtpAvailabilityStopLocalDate");
    FDtpStopTime = newTime("dtpAvailabilityStopLocalTime");
    // A student without a deferral shows empty edits; one who gets one starts from the
    // event's own OPEN and CLOSE.
    FormDateEdits::MakePair(FDtpStartDate, FDtpStartTime, [this] { return DeferralStartUTC(); });
    // Both defaults are passed as functions because the event's window arrives later, through
    // SetEventWindow.
    FormDateEdits::MakePair(FDtpStopDate, FDtpStopTime, [this] { return DeferralStopUTC(); });
    for (auto [label, date, time] : {std::tuple{FLblStart, FDtpStartDate, FDtpStartTime},
                                     std::tuple{FLblStop, FDtpStopDate, FDtpStopTime}}) {
        label->setBuddy(date);
        date->setAccessibleName(label->text() + QStringLiteral(" date"));
        time->setAccessibleName(label->text() + QStringLiteral(" time"));
    }

    FBtnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("OK"));
    FBtnOK->setDefault(true);
    FBtnOK->setMinimumWidth(100);
    FBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FBtnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->addWidget(FLblStudentID, 0, 0);
    grid->addWidget(FTxtStudentID, 0, 1, 1, 3);
    grid->addWidget(FLblPassword, 1, 0);
    grid->addWidget(FTxtPassword, 1, 1, 1, 2);
    grid->addWidget(FOptional, 1, 3);
    grid->addWidget(FLblDurationLimit, 2, 0);
    grid->addWidget(FLstDays, 2, 1);
    grid->addWidget(FLstHours, 2, 2);
    grid->addWidget(FLstMinutes, 2, 3);
    grid->addWidget(FLblDays, 3, 1);
    grid->addWidget(FLblHours, 3, 2);
    grid->addWidget(FLblMinutes, 3, 3);
    grid->addWidget(FCbxDeferred, 4, 0);
    grid->addWidget(FLblStart, 5, 0);
    grid->addWidget(FDtpStartDate, 5, 1, 1, 2);
    grid->addWidget(FDtpStartTime, 5, 3);
    grid->addWidget(FLblStop, 6, 0);
    grid->addWidget(FDtpStopDate, 6, 1, 1, 2);
    grid->addWidget(FDtpStopTime, 6, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FBtnCancel);
    buttons->addWidget(FBtnOK);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 14);
    outer->addLayout(grid);
    outer->addSpacing(12);
    outer->addLayout(buttons);
    FitToContent();
    // Reading order; the read-only ID is no tab stop, the buttons come as they stand.
    SetTabChain({FTxtPassword, FLstDays, FLstHours, FLstMinutes, FCbxDeferred, FDtpStartDate, FDtpStartTime,
                 FDtpStopDate, FDtpStopTime, FBtnCancel, FBtnOK});

    // Connected last: the handlers end in ValidateInput, which reads the first entry of FStudents,
    // and Execute is what puts one there.
    connect(FTxtStudentID, &QLineEdit::textChanged, this, &TdlgEventEdit_Student::txtStudentIDChangeTracking);
    connect(FTxtPassword, &QLineEdit::textChanged, this, &TdlgEventEdit_Student::txtPasswordChangeTracking);
    for (QComboBox* list : {FLstDays, FLstHours, FLstMinutes})
        connect(list, &QComboBox::currentIndexChanged, this, &TdlgEventEdit_Student::lstAccommodationTime_DaysChange);
    connect(FCbxDeferred, &QCheckBox::toggled, this, &TdlgEventEdit_Student::cbxDeferredChange);
    connect(FDtpStartDate, &QDateEdit::dateChanged, this, &TdlgEventEdit_Student::dtpAvailabilityStartLocalDateChange);
    connect(FDtpStartTime, &QTimeEdit::timeChanged, this, &TdlgEventEdit_Student::dtpAvailabilityStartLocalTimeChange);
    connect(FDtpStopDate, &QDateEdit::dateChanged, this, &TdlgEventEdit_Student::dtpAvailabilityStopLocalDateChange);
    connect(FDtpStopTime, &QTimeEdit::timeChanged, this, &TdlgEventEdit_Student::dtpAvailabilityStopLocalTimeChange);
    connect(FBtnOK, &QPushButton::clicked, this, [this] {
        if (FBtnOK->isEnabled())
            done(ModalResult::OK);
    });
    connect(FBtnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
}

TdlgEventEdit_Student::~TdlgEventEdit_Student() = default;

// A value of 0 or less counts as not set, and the two Deferral methods then fall back.
void TdlgEventEdit_Student::SetEventWindow(TDateTime openUtc, TDateTime closeUtc)
{
    FEventOpenUtc = openUtc;
    FEventCloseUtc = closeUtc;
}

TDateTime TdlgEventEdit_Student::DeferralStartUTC() const
{
    return FEventOpenUtc > 0 ? FEventOpenUtc : FormDateEdits::StartOfThisHourUtc();
}

// Without a CLOSE the stop takes the start's value, so an event with neither gets the start of
// this hour for both. ValidateInput accepts equal times.
TDateTime TdlgEventEdit_Student::DeferralStopUTC() const
{
    return FEventCloseUtc > 0 ? FEventCloseUtc : DeferralStartUTC();
}

bool TdlgEventEdit_Student::Execute(const QList<TDO_Event_StudentEntry*>& students, bool includeAccommodations)
{
    QList<const TDO_Event_StudentEntry*> list;
    for (TDO_Event_StudentEntry* s : students)
        list.append(s);
    return Execute(list, includeAccommodations);
}

// Works on copies, so the entries passed in stay as they are whatever the user does. With several
// students the later copies take the first one's password at once, and its extra time and deferral
// too when accommodations are included; OK without typing therefore finds them already equal.
// Their IDs stay their own.
bool TdlgEventEdit_Student::Execute(const QList<const TDO_Event_StudentEntry*>& students, bool includeAccommodations)
{
    FIncludeAccommodations = includeAccommodations;
    FStudents.clear();
    for (const TDO_Event_StudentEntry* s : students) {
        auto copy = std::make_unique<TDO_Event_StudentEntry>();
        // A null pointer still gets a blank entry, so the copies match the list passed in by
        // number and order.
        if (s != nullptr)
            copy->Duplicate(s);
        FStudents.push_back(std::move(copy));
    }
    // UpdateUI and ValidateInput read the front entry without asking, so an empty list is given
    // one blank student.
    if (FStudents.empty())
        FStudents.push_back(std::make_unique<TDO_Event_StudentEntry>());
    if (FStudents.size() >= 2) {
        const TDO_Event_StudentEntry& first = *FStudents.front();
        for (size_t i = 1; i < FStudents.size(); ++i) {
            TDO_Event_StudentEntry& e = *FStudents[i];
            e.SetPassword(first.Password());
            // Without accommodations these rows are hidden, so each copy keeps its own time and
            // deferral rather than losing them unseen.
            if (FIncludeAccommodations) {
                e.SetAccomodation_Time_InMinutes(first.Accomodation_Time_InMinutes());
                e.SetAvailabilityStartUTC(first.AvailabilityStartUTC());
                e.SetAvailabilityStopUTC(first.AvailabilityStopUTC());
            }
        }
    }
    UpdateUI();
    return Seams::ExecDialog(this) == ModalResult::OK;
}

void TdlgEventEdit_Student::UpdateUI()
{
    // The guard has to be up before the first setText. Without it the text "Multiple students"
    // would reach txtStudentIDChangeTracking and become the ID of every copy.
    FUpdatingUI = true;
    const TDO_Event_StudentEntry& first = *FStudents.front();
    if (FStudents.size() == 1) {
        FTxtStudentID->setEnabled(true);
        FTxtStudentID->setText(first.ID());
    } else {
        FTxtStudentID->setEnabled(false);
        FTxtStudentID->setText(QStringLiteral("Multiple students"));
    }
    FTxtPassword->setText(first.Password());
    // One time other than 0 is enough to count as deferred, so a half-filled deferral shows up
    // ticked and can be completed.
    FCbxDeferred->setChecked(first.AvailabilityStartUTC() != 0 || first.AvailabilityStopUTC() != 0);
    ShowAvailabilityStart();
    ShowAvailabilityStop();

    // Whole days come off first, then whole hours: 1595 minutes give 1 day, the 155 left give 2
    // hours, and 35 minutes remain.
    const int total = first.Accomodation_Time_InMinutes();
    const int days = total / kMinutesPerDay;
    const int hours = (total - days * kMinutesPerDay) / 60;
    const int minutes = total - days * kMinutesPerDay - hours * 60;
    SelectNumber(FLstDays, days);
    SelectNumber(FLstHours, hours);
    SelectNumber(FLstMinutes, minutes);

    SetDeferralControlsEnabled(FCbxDeferred->isChecked());
    FUpdatingUI = false;

    for (QWidget* w : std::initializer_list<QWidget*>{FLblDurationLimit, FLstDays, FLstHours, FLstMinutes, FLblDays,
                                                      FLblHours, FLblMinutes, FCbxDeferred, FLblStart, FDtpStartDate,
                                                      FDtpStartTime, FLblStop, FDtpStopDate, FDtpStopTime})
        w->setVisible(FIncludeAccommodations);
    FitToContent();
    // The handlers were silent while the controls were filled, so the state of OK is worked out
    // here once.
    SetOKEnabled(ValidateInput());
}

void TdlgEventEdit_Student::FitToContent()
{
    // As high as the rows shown need: without accommodations only the ID and password.
    QLayout* l = layout();
    // Showing or hiding widgets only marks the layout for a later pass. Forcing it now makes the
    // size hint count the rows as they are at this moment.
    l->invalidate();
    l->activate();
    const QSize hint = l->totalSizeHint();
    setFixedSize(qMax(kWidth, hint.width()), hint.height());
}

void TdlgEventEdit_Student::SetDeferralControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{FDtpStartDate, FDtpStartTime, FDtpStopDate, FDtpStopTime})
        w->setEnabled(enabled);
}

// An entry without a deferral shows both edits empty, not the zero date-time.
void TdlgEventEdit_Student::ShowAvailabilityStart()
{
    // While these edits are visible the times are equal in each copy, so the first speaks for
    // them.
    FormDateEdits::ShowUtc(FDtpStartDate, FDtpStartTime, FStudents.front()->AvailabilityStartUTC());
}

void TdlgEventEdit_Student::ShowAvailabilityStop()
{
    FormDateEdits::ShowUtc(FDtpStopDate, FDtpStopTime, FStudents.front()->AvailabilityStopUTC());
}

TDateTime TdlgEventEdit_Student::ShownStartUTC() const
{
    return FormDateEdits::ShownUtc(FDtpStartDate, FDtpStartTime);
}

TDateTime TdlgEventEdit_Student::ShownStopUTC() const
{
    return FormDateEdits::ShownUtc(FDtpStopDate, FDtpStopTime);
}

// Compares numbers and not texts, so 5 finds the item 05. ok is tested as well because toInt
// returns 0 for a text that is no number, which would otherwise match 0. A number without an item,
// such as 27 in the five-minute list, selects the first one, 00.
void TdlgEventEdit_Student::SelectNumber(QComboBox* list, int number)
{
    int index = 0;
    for (int i = 0; i < list->count(); ++i) {
        bool ok = false;
        if (list->itemText(i).toInt(&ok) == number && ok) {
            index = i;
            break;
        }
    }
    list->setCurrentIndex(index);
}

// A text that is no number, or an empty list, counts as 0.
int TdlgEventEdit_Student::SelectedNumber(const QComboBox* list)
{
    bool ok = false;
    const int n = list->currentText().toInt(&ok);
    return ok ? n : 0;
}

// Gives one ID to every copy, which suits a single student only. With several, the read-only field
// and the guard in UpdateUI keep it from running.
void TdlgEventEdit_Student::txtStudentIDChangeTracking()
{
    if (FUpdatingUI)
        return;
    const QString id = Zolt::Trim(FTxtStudentID->text());
    for (auto& e : FStudents)
        e->SetID(id);
    SetOKEnabled(ValidateInput());
}

// An empty password is accepted, as ValidateInput does not test it; it then goes to every copy and
// clears theirs.
void TdlgEventEdit_Student::txtPasswordChangeTracking()
{
    if (FUpdatingUI)
        return;
    const QString password = Zolt::Trim(FTxtPassword->text());
    for (auto& e : FStudents)
        e->SetPassword(password);
    SetOKEnabled(ValidateInput());
}

// Rebuilds the total from all three lists whichever one changed: 01, 02 and 35 give 1440 + 120 +
// 35 = 1595 minutes.
void TdlgEventEdit_Student::lstAccommodationTime_DaysChange()
{
    if (FUpdatingUI)
        return;
    if (FIncludeAccommodations) {
        const int minutes = SelectedNumber(FLstDays) * kMinutesPerDay + SelectedNumber(FLstHours) * 60
                          + SelectedNumber(FLstMinutes);
        for (auto& e : FStudents)
            e->SetAccomodation_Time_InMinutes(minutes);
    }
    SetOKEnabled(ValidateInput());
}

// Goes through the edits, then the copies, then the edits again. Ticking fills empty edits and
// stores what they show; unticking stores 0 for both times, which is how an entry says it has no
// deferral.
void TdlgEventEdit_Student::cbxDeferredChange()
{
    if (FUpdatingUI)
        return;
    const bool ticked = FCbxDeferred->isChecked();
    if (ticked) {
        // A deferral starts from the event's own window, never from the zero date.
        FUpdatingUI = true;
        // OPEN and CLOSE are tested separately, so one already shown is kept and only an empty one
        // is filled.
        if (FormDateEdits::IsEmpty(FDtpStartDate))
            FormDateEdits::ShowUtc(FDtpStartDate, FDtpStartTime, DeferralStartUTC());
        if (FormDateEdits::IsEmpty(FDtpStopDate))
            FormDateEdits::ShowUtc(FDtpStopDate, FDtpStopTime, DeferralStopUTC());
        FUpdatingUI = false;
    }
    if (FIncludeAccommodations) {
        const TDateTime start = ticked ? ShownStartUTC() : 0;
        const TDateTime stop = ticked ? ShownStopUTC() : 0;
        for (auto& e : FStudents) {
            e->SetAvailabilityStartUTC(start);
            e->SetAvailabilityStopUTC(stop);
        }
    }
    SetDeferralControlsEnabled(ticked);
    FLblStart->setEnabled(ticked);
    FLblStop->setEnabled(ticked);
    // The edits are set again from the first entry, which empties them after unticking. The guard
    // keeps the date and time handlers from storing values read from a half-updated pair.
    FUpdatingUI = true;
    ShowAvailabilityStart();
    ShowAvailabilityStop();
    FUpdatingUI = false;
    SetOKEnabled(ValidateInput());
}

// Stores date and time as one UTC value in every copy, without moving the stop along; a start
// after the stop is left for ValidateInput to mark.
void TdlgEventEdit_Student::dtpAvailabilityStartLocalDateChange()
{
    if (FUpdatingUI)
        return;
    if (FIncludeAccommodations) {
        const TDateTime start = ShownStartUTC();
        for (auto& e : FStudents)
            e->SetAvailabilityStartUTC(start);
    }
    SetOKEnabled(ValidateInput());
}

void TdlgEventEdit_Student::dtpAvailabilityStartLocalTimeChange()
{
    dtpAvailabilityStartLocalDateChange();
}

void TdlgEventEdit_Student::dtpAvailabilityStopLocalDateChange()
{
    if (FUpdatingUI)
        return;
    if (FIncludeAccommodations) {
        const TDateTime stop = ShownStopUTC();
        for (auto& e : FStudents)
            e->SetAvailabilityStopUTC(stop);
    }
    SetOKEnabled(ValidateInput());
}

void TdlgEventEdit_Student::dtpAvailabilityStopLocalTimeChange()
{
    dtpAvailabilityStopLocalDateChange();
}

// Checks the first entry for all of them and reports by label colour alone. The two time labels
// start out valid, so a mark goes away once its cause is mended or the deferral is unticked.
bool TdlgEventEdit_Student::ValidateInput()
{
    bool valid = true;
    SetLabelColor(FLblStart, FormColors::LabelValid);
    SetLabelColor(FLblStop, FormColors::LabelValid);
    const TDO_Event_StudentEntry& first = *FStudents.front();
    if (first.ID().isEmpty()) {
        valid = false;
        SetLabelColor(FLblStudentID, FormColors::LabelInvalid);
    } else {
        SetLabelColor(FLblStudentID, FormColors::LabelValid);
    }
    // Times are judged only when their rows are shown and a deferral is wanted; otherwise 0 is a
    // proper value for both.
    if (FIncludeAccommodations && FCbxDeferred->isChecked()) {
        if (first.AvailabilityStartUTC() <= 0) {
            valid = false;
            SetLabelColor(FLblStart, FormColors::LabelInvalid);
        }
        if (first.AvailabilityStopUTC() <= 0) {
            valid = false;
            SetLabelColor(FLblStop, FormColors::LabelInvalid);
        }
        // A TDateTime counts in fractions of a day, where two equal moments reached by different
        // sums can differ in the last digits. Comparing whole milliseconds keeps them equal, and
        // equal times are allowed.
        if (ZoltTime::RoundedMs(first.AvailabilityStopUTC()) < ZoltTime::RoundedMs(first.AvailabilityStartUTC())) {
            valid = false;
            SetLabelColor(FLblStart, FormColors::LabelInvalid);
            SetLabelColor(FLblStop, FormColors::LabelInvalid);
        }
    }
    return valid;
}

void TdlgEventEdit_Student::SetOKEnabled(bool enabled)
{
    FCommon->SetOKEnabled(enabled);
}

void TdlgEventEdit_Student::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window; the dialog then keeps the place and focus the user gave it.
    if (event->spontaneous())
        return;
    CentreOnScreen(this);
    // The ID is read-only: the focus goes to the first field that takes typing.
    FTxtPassword->setFocus();
}
