// The older event-edit dialog: its two tabs and which one opens, its student list with the
// "(optional)" texts and the accommodation minutes read-only in the grid, the PIN that is
// always asked for, and the update it sends (students without passwords included).
#include "ui/event/Dlg_EventEditFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "support/EventDialogKit.h"
#include "support/FormKeys.h"
#include "ui/kit/Form_Common.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

using namespace EventDialogKit;

// The shared ending of the questions asked before passwords are replaced or removed.
const QString kProceed = QStringLiteral("\r\nThis cannot be undone.\r\n\r\nProceed?");

class OlderEditDialog : public TDialogFixture<TdlgEventEdit> {
protected:
    // The event is passed as a plain pointer, so the caller keeps it alive until this returns.
    // There is no wait for a fee as in the create tests: the handler goes straight to RunDialog.
    bool Run(const TDO_Event* event, std::function<void(TdlgEventEdit*)> handler)
    {
        return RunDialog(handler, event);
    }
};

} // namespace

TEST_F(OlderEditDialog, OpensOnTheStudentsTabWhenALimitedEventHasNoStudents)
{
    struct TCase {
        qint32 Limit;
        bool Students;
        bool StudentsTab;
    };
    // Only a limit together with an empty student list opens the students tab: 60 minutes without
    // students does, 60 with students does not, and neither does a limit of 0.
    const TCase cases[] = {{60, false, true}, {60, true, false}, {0, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Limit);
        // A new event for each round, since clearing the students alters it. Tests that send an
        // update call StoredEvent without an argument; those that stay inside the dialog pass
        // false.
        std::unique_ptr<TDO_Event> event = StoredEvent(false);
        event->Quorvel()->SetDurationLimit_InMinutes(c.Limit);
        if (!c.Students)
            event->Students()->Entries().clear();
        Run(event.get(), [&](TdlgEventEdit* d) {
            EXPECT_EQ(d->TabControl1->currentWidget() == d->tabStudents, c.StudentsTab);
        });
    }
    // Built but not executed: the captions and the minimum size must already be in place after
    // construction.
    TdlgEventEdit d;
    EXPECT_EQ(d.TabControl1->tabText(0), QStringLiteral("Edit Event"));
    EXPECT_EQ(d.TabControl1->tabText(1), QStringLiteral("Add / Manage Students"));
    EXPECT_EQ(d.StudentPanel()->btnStudentAdd->text(), QStringLiteral("Add"));
    EXPECT_EQ(d.StudentPanel()->btnStudentEdit->text(), QStringLiteral("Edit"));
    EXPECT_EQ(d.StudentPanel()->btnStudentDelete->text(), QStringLiteral("Del"));
    EXPECT_EQ(d.StudentPanel()->actStudent_Delete->text(), QStringLiteral("Delete..."));
    EXPECT_EQ(Find<QLabel>(&d, "TMSFMXHTMLText4")->text(), QStringLiteral("Update Event"));
    EXPECT_EQ(d.StudentPanel()->gridStudents->horizontalHeaderItem(2)->text(), QStringLiteral("Password (optional)"));
    // Asks for 300 by 300; Qt raises the size to the minimum if that is larger.
    d.resize(300, 300);
    EXPECT_GE(d.width(), TdlgEventEdit::kMinClientWidth);
    EXPECT_GE(d.height(), TdlgEventEdit::kMinClientHeight);
}

TEST_F(OlderEditDialog, AccommodationsAlwaysNeedThePinAndTheirMinutesAreNotTypedInTheGrid)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventEdit* d) {
        TEventStudentPanel* p = d->StudentPanel();
        EXPECT_TRUE(p->actAccomm_Show->isVisible());
        // The prompt's answer is queued first, because the trigger below opens the prompt and
        // waits for it.
        FDialogs.Queue([](QDialog* prompt) {
            Type(prompt, "txtAccommodationPIN", QStringLiteral("Ab12"));
            Click(prompt, "btnOK");
        });
        p->actAccomm_Show->trigger();
        ASSERT_EQ(d->AccommMode(), amShow);
        // Column 3 holds the accommodation minutes and is read-only even after the PIN was
        // accepted, while the password in column 2 can be typed in place.
        EXPECT_FALSE(p->gridStudents->item(0, 3)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(p->gridStudents->item(0, 2)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(p->actAccomm_Show->isVisible());
    });
    // Two entries: the PIN prompt and the edit dialog itself, which is counted once it has ended.
    EXPECT_EQ(FDialogs.Shown().size(), 2);

    // Without a PIN on the event there is nothing to ask for, so the action is both hidden and
    // disabled.
    event->SetAccommPIN(QString());
    Run(event.get(), [&](TdlgEventEdit* d) {
        EXPECT_FALSE(d->StudentPanel()->actAccomm_Show->isVisible());
        EXPECT_FALSE(d->StudentPanel()->actAccomm_Show->isEnabled());
    });
}

TEST_F(OlderEditDialog, PasswordQuestionsCallThePasswordOptional)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    Run(event.get(), [&](TdlgEventEdit* d) {
        TEventStudentPanel* p = d->StudentPanel();
        // The ticks are set from code, so UpdateActions is called by hand to bring the actions in
        // line with the ticked rows before they are triggered.
        p->gridStudents->SetAllChecked(true);
        p->UpdateActions();
        // One prompt is enough for three actions: setting a password asks for its text, while
        // generating and clearing go straight to their question.
        FDialogs.Queue([](QDialog* prompt) {
            Type(prompt, "txtPassword", QStringLiteral("x"));
            Click(prompt, "btnOK");
        });
        p->actStudent_Password_Set->trigger();
        p->actStudent_Password_GenerateRandomPIN4->trigger();
        p->actStudent_Password_Clear->trigger();
        // Every question was answered with its default, No: nothing changed.
        EXPECT_EQ(d->Event()->Students()->Entries()[0]->Password(), QStringLiteral("pw-alice"));
    });
    ASSERT_EQ(FBoxes.Shown().size(), 3);
    EXPECT_EQ(FBoxes.Shown()[0].Text,
              QStringLiteral("You are about to replace the (optional) password on 2 students in this event.") + kProceed);
    // A generated PIN overwrites passwords just as a typed one does, so both ask in the same
    // words; clearing has its own.
    EXPECT_EQ(FBoxes.Shown()[1].Text, FBoxes.Shown()[0].Text);
    EXPECT_EQ(FBoxes.Shown()[2].Text,
              QStringLiteral("You are about to remove the (optional) password from 2 students in this event.") + kProceed);
}

TEST_F(OlderEditDialog, SendsTheUpdateWithStudentsWithoutPasswords)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    // The second student, bob, loses his password before the dialog opens; that must not block the
    // update.
    event->Students()->Entries()[1]->SetPassword(QString());
    const bool ok = Run(event.get(), [&](TdlgEventEdit* d) {
        EXPECT_EQ(d->txtID->text(), event->ID_Pretty());
        Type(d, "txtPassword", QStringLiteral("New-Pass"));
        Click(d, "btnOK");
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(FBoxes.Shown().size(), 0) << FBoxes.LastText().toStdString();
    auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Action(), TDO_Event_Request::raUpdateFromQuorvel);
    // The request carries two passwords: the one the event came with, which authorises the change,
    // and the new one typed above. Sending the new one for both would get the update refused.
    EXPECT_EQ(sent[0]->AuthPassword(), QStringLiteral("Old-Pass"));
    EXPECT_EQ(sent[0]->Password(), QStringLiteral("New-Pass"));
    // Unlike a create request, an update names no customer.
    EXPECT_TRUE(sent[0]->CustomerID().isEmpty());
    EXPECT_EQ(sent[0]->ClientVersion(), TquilUtil_ApplicationVersion::Version_AsString(QString()));
    // A student without a password is still sent, with the password empty, and not dropped from
    // the list.
    ASSERT_EQ(sent[0]->Students()->Entries().size(), 2u);
    EXPECT_TRUE(sent[0]->Students()->FindEntry(QStringLiteral("bob"))->Password().isEmpty());
}

TEST_F(OlderEditDialog, AFailedUpdateIsToldAndTheDialogStaysOpen)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    event->SetPassword(QStringLiteral("Not-The-Stored-One"));   // the server refuses it
    Run(event.get(), [&](TdlgEventEdit* d) {
        Click(d, "btnOK");
        // The reply arrives after the click has returned, so the test waits for the message box
        // before it looks at the dialog.
        EXPECT_TRUE(SpinUntil([this] { return FBoxes.Shown().size() > 0; }));
        EXPECT_TRUE(d->isVisible());
        // After a refusal the tabs must be usable, so that the user can correct the entry and try
        // again. Cancel then ends the dialog and lets Run return.
        EXPECT_TRUE(d->TabControl1->isEnabled());
        Click(d, "btnCancel");
    });
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    // The first line is fixed; the second gives the reason from the server's answer.
    EXPECT_EQ(FBoxes.Shown()[0].Text, QStringLiteral("Unable to update event.\r\nForbidden"));
}

TEST_F(OlderEditDialog, TheEventCodeIsRequired)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    // The other fields stay as stored, so the missing code alone keeps the button disabled.
    event->SetID(QString());
    Run(event.get(), [&](TdlgEventEdit* d) {
        EXPECT_FALSE(d->btnOK->isEnabled());
        // The colours differ from the create dialog: LabelInvalid in place of LabelInvalidDark,
        // and the disabled button takes the Background colour.
        EXPECT_EQ(LabelColor(d->lblID), FormColors::LabelInvalid);
        EXPECT_EQ(d->Common()->OKFaceColor(), FormColors::Background);
    });
}

TEST_F(OlderEditDialog, XmlExportNamesThePasswordColumnAfterItsHeader)
{
    std::unique_ptr<TDO_Event> event = StoredEvent(false);
    const QString xml = FTemp.filePath(QStringLiteral("students.xml"));
    Run(event.get(), [&](TdlgEventEdit* d) {
        FFiles.QueueFileName(xml);
        d->StudentPanel()->actStudent_Export->trigger();
    });
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("<students_ABC123>"));
    // The element name comes from the column header: "Password (optional)" without its space and
    // parentheses, which XML names cannot hold, gives Passwordoptional. Rewording the header
    // therefore changes the exported file as well.
    EXPECT_TRUE(text.contains("<Passwordoptional>pw-alice</Passwordoptional>")) << text.toStdString();
}

// The tabs first, then the open page top to bottom, then Close and Update Event; Return
// updates; every control of both pages is named.
TEST_F(OlderEditDialog, TabWalksTheTabsThenThePageReturnUpdatesAndEveryControlIsNamed)
{
    std::unique_ptr<TDO_Event> event = StoredEvent();
    const bool ok = Run(event.get(), [&](TdlgEventEdit* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtName");
        d->TabControl1->setFocus();
        // Sixteen stops and then the tab bar again, so the ring closes. Unlike in the create
        // dialog, btnOK is among them: a stored event is complete from the start and the button is
        // enabled.
        EXPECT_EQ(FormKeys::Walk(d, 17),
                  "txtID txtName txtPassword btnPasswordShowHide dtpAvailabilityStartLocalDate "
                  "dtpAvailabilityStartLocalTime dtpAvailabilityStopLocalDate dtpAvailabilityStopLocalTime "
                  "cbxDurationLimit_InMinutes btnDurationLimit_InMinutes lblAboutAccommodations txtResourceFilename "
                  "btnResourceFilename cbxResourceAllowSave btnCancel btnOK TabControl1");
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_TRUE(FormKeys::SymbolButtonsWithoutTip(d).isEmpty());
        // The names are checked again with the students page open, so that its controls are
        // covered while they show. The main page has to come back before the name is typed, as
        // that field lies on it.
        d->TabControl1->setCurrentWidget(d->tabStudents);
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        d->TabControl1->setCurrentWidget(d->tabMain);

        Type(d, "txtName", QStringLiteral("Contracts Final"));
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    const auto sent = EventRequests();
    ASSERT_EQ(sent.size(), 1u);
    // The typed name in the request shows that Return took the same road as the button, with the
    // latest text.
    EXPECT_EQ(sent[0]->Name(), QStringLiteral("Contracts Final"));
}
