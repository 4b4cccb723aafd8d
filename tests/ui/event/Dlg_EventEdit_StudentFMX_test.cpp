// The student editor driven through its widgets: one and several students, with and
// without accommodations, the accommodation time in its drop-downs, and a deferral
// entered and shown in local time, checked in two time zones.
#include "ui/event/Dlg_EventEdit_StudentFMX.h"

#include "support/FormKeys.h"
#include "support/FormTestKit.h"

#include "foundation/Zolt_DateTime.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Builds one entry as the caller of the dialog would hold it. The defaults stand for a student
// with no accommodation time and no deferral: the tests use 0 as the unset value for both start
// and stop.
std::unique_ptr<TDO_Event_StudentEntry> Entry(const QString& id, const QString& password, int accommodation = 0,
                                              TDateTime start = 0, TDateTime stop = 0)
{
    auto e = std::make_unique<TDO_Event_StudentEntry>();
    e->SetID(id);
    e->SetPassword(password);
    e->SetAccomodation_Time_InMinutes(accommodation);
    e->SetAvailabilityStartUTC(start);
    e->SetAvailabilityStopUTC(stop);
    return e;
}

// Execute takes bare pointers, so the vector keeps ownership and has to outlive the call. The
// tests also read the vector afterwards to compare it with what the dialog returns.
QList<const TDO_Event_StudentEntry*> Pointers(const std::vector<std::unique_ptr<TDO_Event_StudentEntry>>& v)
{
    QList<const TDO_Event_StudentEntry*> list;
    for (const auto& e : v)
        list.append(e.get());
    return list;
}

// Looks a widget up by its object name. findChild gives null when the name or the class does not
// match, and the callers use the result without a check, so the object names and classes in the
// form are part of what these tests rely on. A base class works too: Child<QWidget> finds a label
// as well as an edit.
template <class T>
T* Child(QDialog* d, const char* name)
{
    return d->findChild<T*>(QString::fromLatin1(name));
}

// A TDateTime counts days in floating point, so one instant reached by two calculations can differ
// in its last bits. Rounding to whole milliseconds makes such values comparable: 1.0 / 24 becomes
// 3600000, and one day is 24 x 60 x 60 x 1000 = 86400000.
qint64 Ms(TDateTime v)
{
    return qint64(std::llround(v * 86400000.0));
}

TDateTime Utc(int y, int mo, int d, int h, int mi)
{
    return ZoltTime::EncodeDateTime(y, mo, d, h, mi, 0);
}

// Object names of the controls that must be hidden when Execute is told to leave accommodations
// out. The list mixes labels, drop-downs, a check box and edits, so it is looked up as plain
// QWidget. A control added to that half of the form needs its name here to be covered.
const char* const kAccommodationControls[] = {
    "lblDurationLimit_InMinutes", "lstAccommodationTime_Days", "lstAccommodationTime_Hours",
    "lstAccommodationTime_Minutes", "lblAccommodationTime_Days", "lblAccommodationTime_Hours",
    "lblAccommodationTime_Minutes", "cbxDeferred", "lblAvailabilityStartLocal", "dtpAvailabilityStartLocalDate",
    "dtpAvailabilityStartLocalTime", "lblAvailabilityStopLocal", "dtpAvailabilityStopLocalDate",
    "dtpAvailabilityStopLocalTime",
};

class StudentEditorTest : public ::testing::Test {
protected:
    // Sends a real left click, so a disabled OK swallows it and the dialog stays open. The
    // empty-list test depends on that.
    void PressOK(QDialog* d) { QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton); }
    // Holds the scripts for the dialogs a test opens. A callback has to be queued before the
    // Execute it belongs to, because it runs while that Execute is under way. As a fixture member
    // it starts afresh for each test.
    Seams::TTestDialogs dialogs;
};

} // namespace

// The password of the first entry goes to the whole selection in both modes, while accommodation
// time and deferral spread only when accommodations are edited.
TEST_F(StudentEditorTest, SeveralStudentsTakeTheFirstOnesValues)
{
    const TDateTime start = Utc(2026, 5, 4, 13, 0), stop = Utc(2026, 5, 4, 17, 0);
    for (bool accommodations : {true, false}) {
        SCOPED_TRACE(accommodations ? "with accommodations" : "without");
        std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
        // The three entries differ in password, minutes and window, so a wrong value in the result
        // shows which entry it came from. The second has no deferral at all, which tells a copied
        // window from a kept one.
        given.push_back(Entry(QStringLiteral("1001"), QStringLiteral("pw-a"), 125, start, stop));
        given.push_back(Entry(QStringLiteral("1002"), QStringLiteral("pw-b"), 30));
        given.push_back(Entry(QStringLiteral("1003"), QStringLiteral("pw-c"), 0, Utc(2026, 6, 1, 0, 0), Utc(2026, 6, 2, 0, 0)));
        TdlgEventEdit_Student dlg;
        dialogs.Queue([&](QDialog* d) {
            auto* id = Child<QLineEdit>(d, "txtStudentID");
            // Several IDs cannot be shown in one box, so it carries a fixed caption and is
            // disabled, and the focus starts in the password instead.
            EXPECT_EQ(id->text(), QStringLiteral("Multiple students"));
            EXPECT_FALSE(id->isEnabled());
            EXPECT_EQ(d->focusWidget(), Child<QLineEdit>(d, "txtPassword"));
            PressOK(d);
        });
        ASSERT_TRUE(dlg.Execute(Pointers(given), accommodations));
        // An ASSERT, because the loop below indexes three results.
        ASSERT_EQ(dlg.Students().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const TDO_Event_StudentEntry& s = *dlg.Students()[i];
            EXPECT_EQ(s.ID(), given[i]->ID()) << "order and IDs kept";
            EXPECT_EQ(s.Password(), QStringLiteral("pw-a"));
            // With accommodations, the first entry's 125 minutes and 4 May window are expected
            // three times. Without them the entries keep their own 125, 30 and 0 minutes and their
            // own windows.
            const TDO_Event_StudentEntry& source = accommodations ? *given[0] : *given[i];
            EXPECT_EQ(s.Accomodation_Time_InMinutes(), source.Accomodation_Time_InMinutes());
            EXPECT_EQ(Ms(s.AvailabilityStartUTC()), Ms(source.AvailabilityStartUTC()));
            EXPECT_EQ(Ms(s.AvailabilityStopUTC()), Ms(source.AvailabilityStopUTC()));
        }
        // The caller's entries never change.
        EXPECT_EQ(given[1]->Password(), QStringLiteral("pw-b"));
        EXPECT_EQ(given[1]->Accomodation_Time_InMinutes(), 30);
    }
}

// First, times that are opened and accepted untouched, then a time changed through the drop-downs.
// The two halves differ in one rule: showing a value must not write it back, changing a drop-down
// must.
TEST_F(StudentEditorTest, AccommodationTimeSplitsIntoItsDropDowns)
{
    // The stored minutes and the item text each drop-down should show. 125 is 0 days, 2 hours and
    // 5 minutes; 3 x 1440 + 23 x 60 + 55 = 5755 splits back into 03, 23 and 55.
    struct TCase {
        int minutes;
        const char *days, *hours, *mins;
    } cases[] = {
        {125, "00", "02", "05"},
        {7, "00", "00", "00"},           // no item for 7: the first one; 7 is kept
        {20 * 1440, "00", "00", "00"},   // no item for 20 days
        {3 * 1440 + 23 * 60 + 55, "03", "23", "55"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.minutes);
        std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
        given.push_back(Entry(QStringLiteral("1001"), QString(), c.minutes));
        TdlgEventEdit_Student dlg;
        dialogs.Queue([&](QDialog* d) {
            EXPECT_EQ(Child<QComboBox>(d, "lstAccommodationTime_Days")->currentText(), QString::fromLatin1(c.days));
            EXPECT_EQ(Child<QComboBox>(d, "lstAccommodationTime_Hours")->currentText(), QString::fromLatin1(c.hours));
            EXPECT_EQ(Child<QComboBox>(d, "lstAccommodationTime_Minutes")->currentText(), QString::fromLatin1(c.mins));
            PressOK(d);
        });
        ASSERT_TRUE(dlg.Execute(Pointers(given), true));
        // The stored time comes back exactly, even where the drop-downs cannot show it. If
        // accepting wrote the drop-downs back, 7 minutes and 20 days would both turn into 0 here.
        EXPECT_EQ(dlg.Students()[0]->Accomodation_Time_InMinutes(), c.minutes);
    }

    // A change in any drop-down writes days x 1440 + hours x 60 + minutes into every entry.
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
    // Two entries with different times, so equal results at the end prove that the change reached
    // both. The 7 has no item of its own and is replaced as soon as a drop-down changes.
    given.push_back(Entry(QStringLiteral("1001"), QString(), 7));
    given.push_back(Entry(QStringLiteral("1002"), QString(), 0));
    TdlgEventEdit_Student dlg;
    dialogs.Queue([&](QDialog* d) {
        auto* lists = Child<QComboBox>(d, "lstAccommodationTime_Days");
        // The item counts set the limits of what can be chosen: 15 day items explain why 20 days
        // finds no match above, and 12 minute items why not every minute has one.
        EXPECT_EQ(lists->count(), 15);
        EXPECT_EQ(Child<QComboBox>(d, "lstAccommodationTime_Hours")->count(), 24);
        EXPECT_EQ(Child<QComboBox>(d, "lstAccommodationTime_Minutes")->count(), 12);
        // Choosing day 01 gives 1 x 1440 + 0 x 60 + 0 = 1440, since hours and minutes show 00.
        // Choosing minute 45 then makes it 1485, the value expected below.
        lists->setCurrentText(QStringLiteral("01"));
        Child<QComboBox>(d, "lstAccommodationTime_Minutes")->setCurrentText(QStringLiteral("45"));
        PressOK(d);
    });
    ASSERT_TRUE(dlg.Execute(Pointers(given), true));
    for (const auto& s : dlg.Students())
        EXPECT_EQ(s->Accomodation_Time_InMinutes(), 1440 + 45);
}

// Hidden controls must not leak into the result: whatever they hold, the time and the deferral
// come back as they were given.
TEST_F(StudentEditorTest, WithoutAccommodationsOnlyThePasswordChanges)
{
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
    const TDateTime start = Utc(2026, 5, 4, 13, 0), stop = Utc(2026, 5, 4, 17, 0);
    // The 90 minutes and the window are deliberately not zero; with zeros, a dialog that cleared
    // the hidden values would still pass.
    given.push_back(Entry(QStringLiteral("1001"), QStringLiteral("old"), 90, start, stop));
    TdlgEventEdit_Student dlg;
    dialogs.Queue([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Student"));
        // isVisible is also false for a child of a window that is not shown, so this check has
        // meaning because the callback runs while the dialog is open.
        for (const char* name : kAccommodationControls)
            EXPECT_FALSE(Child<QWidget>(d, name)->isVisible()) << name;
        auto* id = Child<QLineEdit>(d, "txtStudentID");
        EXPECT_EQ(id->text(), QStringLiteral("1001"));
        // Unlike the box for several students, a single ID stays enabled and is merely read-only,
        // which in Qt still lets its text be selected and copied.
        EXPECT_TRUE(id->isEnabled());
        EXPECT_TRUE(id->isReadOnly());
        // The read-only ID neither takes the focus nor shows its text selected, and it
        // looks read-only: no typing field's white.
        auto* pw = Child<QLineEdit>(d, "txtPassword");
        EXPECT_EQ(d->focusWidget(), pw);
        EXPECT_FALSE(id->hasSelectedText());
        EXPECT_NE(id->palette().color(QPalette::Base), pw->palette().color(QPalette::Base));
        // The edit may already hold the stored password, and typed keys would be added to it, so
        // it is emptied first.
        pw->clear();
        // Two blanks in front and one behind are typed. The expected "new one" shows that the ends
        // are trimmed while the blank in the middle stays.
        QTest::keyClicks(pw, QStringLiteral("  new one "));
        PressOK(d);
    });
    ASSERT_TRUE(dlg.Execute(Pointers(given), false));
    const TDO_Event_StudentEntry& s = *dlg.Students()[0];
    EXPECT_EQ(s.Password(), QStringLiteral("new one"));
    EXPECT_EQ(s.Accomodation_Time_InMinutes(), 90);
    EXPECT_EQ(Ms(s.AvailabilityStartUTC()), Ms(start));
    EXPECT_EQ(Ms(s.AvailabilityStopUTC()), Ms(stop));
}

// Checks the conversion in both directions: UTC to local for display, and local to UTC for
// storage. The two zones lie on opposite sides of UTC, and one is off by a half hour, so a wrong
// sign or a conversion by whole hours would fail.
TEST_F(StudentEditorTest, DeferralEnteredAndShownInLocalTimeInTwoZones)
{
    // One row per zone. The stored start, 1 July 02:30 UTC, is 22:30 on 30 June in New York, so
    // the date moves back too, but 08:00 on the same day in Kolkata.
    struct TZoneCase {
        const char* tz;
        // A stored deferral and how it shows.
        TDateTime storedStart;
        QDate shownDate;
        QTime shownTime;
        // A local OPEN and CLOSE typed in, and the UTC they are stored as.
        QDate localDate;
        QTime localOpen, localClose;
        // The UTC of the typed times: 09:00 and 12:00 are 13:00 and 16:00 from New York (plus 4
        // hours), and 03:30 and 06:30 from Kolkata (minus 5:30).
        TDateTime utcOpen, utcClose;
    } zones[] = {
        // New York in July is UTC-4; on 10 March 2026 (after the change on the 8th) too.
        {"America/New_York", Utc(2026, 7, 1, 2, 30), QDate(2026, 6, 30), QTime(22, 30),
         QDate(2026, 3, 10), QTime(9, 0), QTime(12, 0), Utc(2026, 3, 10, 13, 0), Utc(2026, 3, 10, 16, 0)},
        // Kolkata is UTC+5:30 all year.
        {"Asia/Kolkata", Utc(2026, 7, 1, 2, 30), QDate(2026, 7, 1), QTime(8, 0),
         QDate(2026, 3, 10), QTime(9, 0), QTime(12, 0), Utc(2026, 3, 10, 3, 30), Utc(2026, 3, 10, 6, 30)},
    };
    for (const TZoneCase& z : zones) {
        SCOPED_TRACE(z.tz);
        // Has to stand before the dialogs of this pass, so that they convert in the zone of the
        // row. It lives until the end of the pass, which covers both blocks below.
        FormTestKit::TScopedTimeZone zone(z.tz);

        // A stored deferral shows in local time; the box is ticked.
        {
            std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
            // 1.0 / 24 of a day is one hour, so the window is valid and OK can be pressed.
            given.push_back(Entry(QStringLiteral("1001"), QString(), 0, z.storedStart, z.storedStart + 1.0 / 24));
            TdlgEventEdit_Student dlg;
            dialogs.Queue([&](QDialog* d) {
                EXPECT_TRUE(Child<QCheckBox>(d, "cbxDeferred")->isChecked());
                EXPECT_EQ(Child<QDateEdit>(d, "dtpAvailabilityStartLocalDate")->date(), z.shownDate);
                EXPECT_EQ(Child<QTimeEdit>(d, "dtpAvailabilityStartLocalTime")->time(), z.shownTime);
                EXPECT_TRUE(Child<QDateEdit>(d, "dtpAvailabilityStartLocalDate")->isEnabled());
                PressOK(d);
            });
            ASSERT_TRUE(dlg.Execute(Pointers(given), true));
            // The start has gone to local time for display, and accepting it must not shift it.
            // Comparing in milliseconds allows for rounding but not for a lost minute or hour.
            EXPECT_EQ(Ms(dlg.Students()[0]->AvailabilityStartUTC()), Ms(z.storedStart)) << "unchanged when untouched";
        }

        // Typing a local OPEN and CLOSE and ticking the box stores their UTC in every entry;
        // a CLOSE before the OPEN marks both labels; unticking clears the deferral.
        std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
        given.push_back(Entry(QStringLiteral("1001"), QString()));
        given.push_back(Entry(QStringLiteral("1002"), QString()));
        TdlgEventEdit_Student dlg;
        dialogs.Queue([&](QDialog* d) {
            auto* box = Child<QCheckBox>(d, "cbxDeferred");
            auto* startDate = Child<QDateEdit>(d, "dtpAvailabilityStartLocalDate");
            auto* startTime = Child<QTimeEdit>(d, "dtpAvailabilityStartLocalTime");
            auto* stopDate = Child<QDateEdit>(d, "dtpAvailabilityStopLocalDate");
            auto* stopTime = Child<QTimeEdit>(d, "dtpAvailabilityStopLocalTime");
            auto* lblStart = Child<QLabel>(d, "lblAvailabilityStartLocal");
            auto* lblStop = Child<QLabel>(d, "lblAvailabilityStopLocal");
            auto* ok = Child<QPushButton>(d, "btnOK");
            // The callback is handed a QDialog, but the one open here is dlg itself. The cast
            // gives access to Students() while the dialog is still running, which shows that edits
            // reach the entries at once and not when OK is pressed.
            auto* dlgPtr = static_cast<TdlgEventEdit_Student*>(d);
            EXPECT_FALSE(box->isChecked());
            EXPECT_FALSE(startDate->isEnabled());
            EXPECT_TRUE(ok->isEnabled());

            // The edits are still disabled, which blocks a user but not these setters. The values
            // typed here must win over the event's window when the box is ticked; that window is
            // set 7 days later, so the two cannot be mixed up.
            startDate->setDate(z.localDate);
            startTime->setTime(z.localOpen);
            stopDate->setDate(z.localDate);
            stopTime->setTime(z.localClose);
            // A check box answers to clicks on its indicator and label, and its middle may lie on
            // neither. Four pixels from the left at half height hits the indicator.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            // A failing ASSERT in here leaves the callback, not the test: the lines after Execute
            // still run.
            ASSERT_TRUE(box->isChecked());
            EXPECT_TRUE(startDate->isEnabled());
            for (const auto& s : dlgPtr->Students()) {
                EXPECT_EQ(Ms(s->AvailabilityStartUTC()), Ms(z.utcOpen));
                EXPECT_EQ(Ms(s->AvailabilityStopUTC()), Ms(z.utcClose));
            }
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_EQ(LabelColor(lblStart), FormColors::LabelValid);

            // CLOSE one minute before OPEN.
            stopTime->setTime(z.localOpen.addSecs(-60));
            EXPECT_EQ(LabelColor(lblStart), FormColors::LabelInvalid);
            EXPECT_EQ(LabelColor(lblStop), FormColors::LabelInvalid);
            EXPECT_FALSE(ok->isEnabled());
            // rectOK tells the same state by its colour: Background while OK is disabled,
            // OKEnabled once it can be pressed. Both have to change together.
            EXPECT_EQ(dlgPtr->findChild<TRectangle*>(QStringLiteral("rectOK"))->FillColor(), FormColors::Background);

            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            EXPECT_FALSE(box->isChecked());
            for (const auto& s : dlgPtr->Students()) {
                // Compared with 0 directly, not through Ms: zero is the mark for "no deferral", so
                // a value that merely rounds to it would not do.
                EXPECT_EQ(s->AvailabilityStartUTC(), 0);
                EXPECT_EQ(s->AvailabilityStopUTC(), 0);
            }
            // Without a deferral there is no order of OPEN and CLOSE left to break, so the marks
            // go and OK works again although the last typed times were wrong.
            EXPECT_EQ(LabelColor(lblStart), FormColors::LabelValid);
            EXPECT_EQ(LabelColor(lblStop), FormColors::LabelValid);
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_EQ(dlgPtr->findChild<TRectangle*>(QStringLiteral("rectOK"))->FillColor(), FormColors::OKEnabled);
            EXPECT_FALSE(startDate->isEnabled());

            // Unticked, the edits are empty; ticked again, the deferral starts from the
            // event's own OPEN and CLOSE, never from the zero date.
            EXPECT_TRUE(startDate->text().trimmed().isEmpty());
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            for (const auto& s : dlgPtr->Students()) {
                // The 09:00 typed earlier is gone after unticking. The new start is the event's
                // OPEN, 17 March, and not the typed 10 March.
                EXPECT_EQ(Ms(s->AvailabilityStartUTC()), Ms(z.utcOpen + 7));
                EXPECT_EQ(Ms(s->AvailabilityStopUTC()), Ms(z.utcClose + 7));
            }
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_EQ(LabelColor(lblStart), FormColors::LabelValid);
            d->reject();
        });
        // The callback is only queued so far and runs inside Execute, so the window set here is in
        // place before the first click.
        dlg.SetEventWindow(z.utcOpen + 7, z.utcClose + 7);
        EXPECT_FALSE(dlg.Execute(Pointers(given), true));
    }
}

// An empty list is not an error: the dialog makes up one blank entry to edit. Its missing ID marks
// the label and blocks OK.
TEST_F(StudentEditorTest, EmptyListGivesOneBlankStudentThatCannotBeAccepted)
{
    TdlgEventEdit_Student dlg;
    dialogs.Queue([&](QDialog* d) {
        EXPECT_TRUE(Child<QLineEdit>(d, "txtStudentID")->text().isEmpty());
        EXPECT_EQ(LabelColor(Child<QLabel>(d, "lblStudentID")), FormColors::LabelInvalid);
        EXPECT_FALSE(Child<QPushButton>(d, "btnOK")->isEnabled());
        // The direct call must agree with the disabled button, as both answer whether the input
        // can be accepted.
        EXPECT_FALSE(static_cast<TdlgEventEdit_Student*>(d)->ValidateInput());
        PressOK(d);   // disabled: nothing happens
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(dlg.Execute(QList<const TDO_Event_StudentEntry*>(), true));
    // The blank entry is still there after Cancel, so a caller has to go by the result of Execute
    // and not by whether Students() is empty.
    ASSERT_EQ(dlg.Students().size(), 1u);
    EXPECT_TRUE(dlg.Students()[0]->ID().isEmpty());
}

TEST_F(StudentEditorTest, TheDeferralLabelsAreEnabledOnlyWhileDeferredIsTicked)
{
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
    given.push_back(Entry(QStringLiteral("1001"), QString()));
    TdlgEventEdit_Student dlg;
    dialogs.Queue([&](QDialog* d) {
        auto* box = Child<QCheckBox>(d, "cbxDeferred");
        // The two captions are in the list along with the four edits, so a label left enabled
        // beside a disabled edit is caught.
        const QList<QWidget*> deferral = {
            Child<QLabel>(d, "lblAvailabilityStartLocal"), Child<QDateEdit>(d, "dtpAvailabilityStartLocalDate"),
            Child<QTimeEdit>(d, "dtpAvailabilityStartLocalTime"), Child<QLabel>(d, "lblAvailabilityStopLocal"),
            Child<QDateEdit>(d, "dtpAvailabilityStopLocalDate"), Child<QTimeEdit>(d, "dtpAvailabilityStopLocalTime")};
        const QPoint onTheBox(4, box->height() / 2);
        // The entry has no deferral, so the box starts unticked and the first click ticks it. Two
        // rounds make sure that enabling still works after the deferral was cleared once.
        for (const bool ticked : {true, false, true, false}) {
            ASSERT_TRUE(FormTestKit::ClickThroughWindowAt(box, onTheBox));
            // Each click flips the box, so one lost click would turn the expectation round for the
            // remaining passes. The ASSERT stops there.
            ASSERT_EQ(box->isChecked(), ticked);
            for (QWidget* w : deferral)
                EXPECT_EQ(w->isEnabled(), ticked) << w->objectName().toStdString() << " ticked " << ticked;
        }
        d->reject();
    });
    EXPECT_FALSE(dlg.Execute(Pointers(given), true));
}

// A student without a deferral never shows the zero date (30 Dec 1899): the edits are
// empty; ticking "Deferred" starts from the event's own OPEN and CLOSE; and an empty half
// of a deferral takes the event's value as soon as it is clicked.
TEST_F(StudentEditorTest, UnsetDatesShowEmptyAndADeferralStartsFromTheEventsWindow)
{
    // These are UTC. The local times expected below, 09:00 for 13:00, hold while the process runs
    // in New York time, UTC-4 in May; this test sets no zone of its own.
    const TDateTime open = Utc(2026, 5, 4, 13, 0), close = Utc(2026, 5, 6, 17, 30);
    // A date edit keeps a date inside even when it shows nothing, so the text alone is not enough.
    // The year check makes sure that the hidden date is not the zero date of 1899 either. Trimming
    // lets a display of blanks count as empty.
    auto empty = [](QDialog* d, const char* date, const char* time) {
        auto* de = Child<QDateEdit>(d, date);
        auto* te = Child<QTimeEdit>(d, time);
        return de->text().trimmed().isEmpty() && te->text().trimmed().isEmpty() && de->date().year() >= 1900;
    };
    // Run for one student and for three, since a selection of several must start its deferral in
    // the same way. The IDs count up from 1000.
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
        for (int i = 0; i < count; ++i)
            given.push_back(Entry(QStringLiteral("100%1").arg(i), QString()));
        TdlgEventEdit_Student dlg;
        dlg.SetEventWindow(open, close);
        dialogs.Queue([&](QDialog* d) {
            auto* dlgPtr = static_cast<TdlgEventEdit_Student*>(d);
            auto* box = Child<QCheckBox>(d, "cbxDeferred");
            EXPECT_FALSE(box->isChecked());
            EXPECT_TRUE(empty(d, "dtpAvailabilityStartLocalDate", "dtpAvailabilityStartLocalTime"));
            EXPECT_TRUE(empty(d, "dtpAvailabilityStopLocalDate", "dtpAvailabilityStopLocalTime"));
            ASSERT_TRUE(FormTestKit::ClickThroughWindowAt(box, QPoint(4, box->height() / 2)));
            ASSERT_TRUE(box->isChecked());
            // 4 May 2026 09:00 and 6 May 13:30 in New York.
            EXPECT_EQ(Child<QDateEdit>(d, "dtpAvailabilityStartLocalDate")->date(), QDate(2026, 5, 4));
            EXPECT_EQ(Child<QTimeEdit>(d, "dtpAvailabilityStartLocalTime")->time(), QTime(9, 0));
            EXPECT_EQ(Child<QDateEdit>(d, "dtpAvailabilityStopLocalDate")->date(), QDate(2026, 5, 6));
            for (const auto& e : dlgPtr->Students()) {
                EXPECT_EQ(Ms(e->AvailabilityStartUTC()), Ms(open));
                EXPECT_EQ(Ms(e->AvailabilityStopUTC()), Ms(close));
            }
            EXPECT_TRUE(Child<QPushButton>(d, "btnOK")->isEnabled());
            // The second click unticks the box. The event's window must leave the edits again, and
            // accepting then stores 0 as the start.
            ASSERT_TRUE(FormTestKit::ClickThroughWindowAt(box, QPoint(4, box->height() / 2)));
            EXPECT_TRUE(empty(d, "dtpAvailabilityStartLocalDate", "dtpAvailabilityStartLocalTime"));
            PressOK(d);
        });
        ASSERT_TRUE(dlg.Execute(Pointers(given), true));
        for (const auto& e : dlg.Students())
            EXPECT_EQ(e->AvailabilityStartUTC(), 0);
    }

    // Deferred with OPEN only: CLOSE shows empty (and is marked) until it is clicked.
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
    // A start one day after the event's OPEN, 5 May 13:00 UTC, and no stop. The start still lies
    // before the event's CLOSE on 6 May 17:30, so filling in that CLOSE gives a valid window.
    given.push_back(Entry(QStringLiteral("1001"), QString(), 0, open + 1, 0));
    TdlgEventEdit_Student dlg;
    dlg.SetEventWindow(open, close);
    dialogs.Queue([&](QDialog* d) {
        // A start alone is enough to have the box ticked on opening; the missing half then blocks
        // OK until it has a value.
        EXPECT_TRUE(Child<QCheckBox>(d, "cbxDeferred")->isChecked());
        EXPECT_TRUE(empty(d, "dtpAvailabilityStopLocalDate", "dtpAvailabilityStopLocalTime"));
        EXPECT_EQ(LabelColor(Child<QLabel>(d, "lblAvailabilityStopLocal")), FormColors::LabelInvalid);
        EXPECT_FALSE(Child<QPushButton>(d, "btnOK")->isEnabled());
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Child<QDateEdit>(d, "dtpAvailabilityStopLocalDate")));
        EXPECT_EQ(Child<QDateEdit>(d, "dtpAvailabilityStopLocalDate")->date(), QDate(2026, 5, 6));
        EXPECT_EQ(LabelColor(Child<QLabel>(d, "lblAvailabilityStopLocal")), FormColors::LabelValid);
        PressOK(d);
    });
    ASSERT_TRUE(dlg.Execute(Pointers(given), true));
    // Filling in CLOSE must leave the given OPEN alone: it stays at open + 1 and does not fall
    // back to the event's own.
    EXPECT_EQ(Ms(dlg.Students()[0]->AvailabilityStartUTC()), Ms(open + 1));
    EXPECT_EQ(Ms(dlg.Students()[0]->AvailabilityStopUTC()), Ms(close));
}

TEST_F(StudentEditorTest, TabWalksInReadingOrderReturnAndEscapeAnswerAndEveryControlIsNamed)
{
    std::vector<std::unique_ptr<TDO_Event_StudentEntry>> given;
    // The window is set so that the box is ticked and the four date and time edits are enabled.
    // Disabled edits would drop out of the Tab walk.
    given.push_back(Entry(QStringLiteral("1001"), QStringLiteral("pw"), 0, Utc(2026, 5, 4, 13, 0), Utc(2026, 5, 4, 17, 0)));
    TdlgEventEdit_Student dlg;
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtPassword");
        EXPECT_EQ(FormKeys::DefaultButton(d), Child<QPushButton>(d, "btnOK"));
        // Eleven steps are one full circle, from the password back to the password. The read-only
        // ID is not among the stops.
        EXPECT_EQ(FormKeys::Walk(d, 11),
                  "lstAccommodationTime_Days lstAccommodationTime_Hours lstAccommodationTime_Minutes cbxDeferred "
                  "dtpAvailabilityStartLocalDate dtpAvailabilityStartLocalTime dtpAvailabilityStopLocalDate "
                  "dtpAvailabilityStopLocalTime btnCancel btnOK txtPassword");
        // Walking backwards from the password reaches OK, then Cancel. It also leaves the focus on
        // Cancel, which the Return below needs.
        EXPECT_EQ(FormKeys::Walk(d, 2, true), "btnOK btnCancel");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        // Return on the focused Cancel cancels though OK is the default.
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_FALSE(dlg.Execute(Pointers(given), true));
    // Execute gives false for several ways out, so the recorded result is checked to be Cancel
    // itself.
    EXPECT_EQ(dialogs.Shown().last().Result, ModalResult::Cancel);

    // Return in the password accepts; Escape cancels.
    dialogs.Queue([&](QDialog* d) { FormKeys::Press(d, Qt::Key_Return); });
    // The same dialog object is run again, so an earlier Cancel must not affect a later run. Both
    // runs press their key without moving the focus first, which relies on it starting in the
    // password.
    EXPECT_TRUE(dlg.Execute(Pointers(given), true));
    dialogs.Queue([&](QDialog* d) { FormKeys::Press(d, Qt::Key_Escape); });
    EXPECT_FALSE(dlg.Execute(Pointers(given), true));
}
