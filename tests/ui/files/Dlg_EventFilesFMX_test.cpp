// The download-files dialog driven as a real window offscreen: the grid's content for a
// small event (late, on time, not started, with and without students, zero minutes late,
// unset check-out times), the selection buttons and the download caption, the PIN rules,
// downloads end to end against the fake event server into a temporary folder, refresh,
// closing while a download runs, exports and the student list it opens.
#include "ui/files/Dlg_EventFilesFMX.h"

#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_DateTime.h"
#include "model/Agent_Client.h"
#include "model/Agent_Client_DownloadUploadedFiles.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "support/FakeEventServer.h"
#include "support/FilesFixture.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"
#include "ui/files/Dlg_EventFiles_StudentsFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <memory>

using namespace FilesFixture;


namespace {

// The local clock the tests pin: 15 January 2026, 14:03:09 UTC = 09:03:09 in New York.
const TDateTime kNowUtc = ZoltTime::EncodeDateTime(2026, 1, 15, 14, 3, 9);

class EventFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZoltTime::SetClockForTests([] { return kNowUtc; });
        TAgent_Thread::SetTimeoutsForTests(2000, 5000);
        // A loopback address, so that no request can leave the machine; the server fixture
        // replaces it with its own address.
        config.SetServerBaseURL(QStringLiteral("http://127.0.0.1:9"));
    }
    void TearDown() override
    {
        // Nothing may still run when the next test starts.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAgent_Thread::LiveCount() == 0; }, 10000));
        // Clock and timeouts are shared by the whole process, so they are put back after the wait
        // for the agent threads, which could still read them.
        ZoltTime::SetClockForTests({});
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    // Runs the dialog for event; body drives it while it is shown. Returns Execute's result.
    bool Run(const TDO_Event_WithUploadedList& event, const std::function<void(TdlgEventFiles&)>& body)
    {
        // The handler runs inside Execute, while the dialog is up. A failing ASSERT in it, or in a
        // test's body, leaves just that function, so Execute still returns and the checks after
        // Run go on.
        dialogs.Queue([&](QDialog* d) {
            auto* dlg = qobject_cast<TdlgEventFiles*>(d);
            ASSERT_NE(dlg, nullptr);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg));
            body(*dlg);
        });
        // The dialog lives only as long as this call; a test copies what it wants to check later
        // into its own variables within body.
        TdlgEventFiles dlg;
        const bool result = dlg.Execute(&config, &event);
        // -1 marks that no dialog was shown. A body that leaves the dialog open gives Cancel, its
        // Close button gives Close.
        lastResult = dialogs.Shown().isEmpty() ? -1 : dialogs.Shown().last().Result;
        return result;
    }

    // Cell texts from top to bottom, so one comparison checks both content and row order. Column 0
    // holds the tick boxes; the data begins at 1.
    static QStringList Column(const TdlgEventFiles& dlg, int column)
    {
        QStringList out;
        for (int r = 0; r < dlg.gridUploads->rowCount(); ++r)
            out << dlg.gridUploads->CellText(r, column);
        return out;
    }
    static QList<int> Ticked(const TdlgEventFiles& dlg) { return dlg.gridUploads->CheckedRows(); }

    // The style decides where in a cell the tick box is drawn, so the same style is asked for its
    // place. The option describes an enabled cell with an indicator; without that flag there would
    // be no box to locate. visualItemRect counts from the viewport, which is why the click goes
    // there and not to the grid.
    static void ClickRowBox(TCheckGrid* grid, int row)
    {
        QStyleOptionViewItem opt;
        opt.initFrom(grid->viewport());
        opt.rect = grid->visualItemRect(grid->item(row, 0));
        opt.features = QStyleOptionViewItem::HasCheckIndicator;
        opt.state |= QStyle::State_Enabled;
        const QPoint at = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, grid).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
    static void ClickHeaderBox(TCheckGrid* grid)
    {
        QTest::mouseClick(grid->CheckHeader()->viewport(), Qt::LeftButton, {},
                          grid->CheckHeader()->CheckBoxRect().center());
    }

    // Queues the PIN prompt's answer: pin typed and OK pressed.
    void QueuePIN(const QString& pin)
    {
        // pin is captured by value because the handler runs later, when the prompt opens. The call
        // therefore comes before the action that asks for the PIN, and the answer serves one
        // prompt.
        dialogs.Queue([pin](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("txtAccommodationPIN"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, pin);
            EXPECT_TRUE(FormTestKit::ClickThroughWindow(d->findChild<QPushButton*>(QStringLiteral("btnOK"))));
        });
    }

    TDO_ClientConfig config;
    // Handlers are used up one per dialog; a test that queues more than Run does can check
    // Unanswered() for 0 to prove that each one met its dialog.
    Seams::TTestDialogs dialogs;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestFileDialogs files;
    int lastResult = -1;
};

// ---------------------------------------------------------------------------------------
// What the dialog shows

TEST_F(EventFilesTest, ShowsHeaderStatisticsAndOneRowPerUpload)
{
    auto event = Event();
    Run(*event, [](TdlgEventFiles& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Download Files");
        EXPECT_EQ(dlg.txtEventID->text(), "ABC 123");
        // The name is shown as it stands, never as markup.
        EXPECT_EQ(dlg.txtEventName->text(), "Midterm <b>Exam</b>");
        EXPECT_EQ(dlg.txtEventName->textFormat(), Qt::PlainText);
        EXPECT_EQ(dlg.txtAvailabilityStartLocal->text(), "15 Jan 2026 04:00");
        EXPECT_EQ(dlg.txtAvailabilityStopLocal->text(), "15 Jan 2026 06:00");
        EXPECT_TRUE(dlg.txtDurationLimit_InMinutes->isVisible());
        EXPECT_EQ(dlg.txtDurationLimit_InMinutes->text(), "90 (minutes)");

        EXPECT_TRUE(dlg.txtStatsTotal->isVisible());
        // The counts come from the event's students and not from the rows: 2 submitted, 1 started
        // and 1 not started make 4, although the grid has five uploads.
        EXPECT_EQ(dlg.txtStatsTotal->text(), "4");
        EXPECT_EQ(dlg.txtStatsSubmitted->text(), "2");
        EXPECT_EQ(dlg.txtStatsStarted->text(), "1");
        EXPECT_EQ(dlg.txtStatsNotStarted->text(), "1");

        ASSERT_EQ(dlg.gridUploads->columnCount(), 5);
        EXPECT_EQ(dlg.gridUploads->horizontalHeaderItem(1)->text(), "Student ID");
        EXPECT_EQ(dlg.gridUploads->horizontalHeaderItem(4)->text(), "Filename");
        EXPECT_EQ(Column(dlg, 1), QStringList({"Ann (1234)", "Bob (5678)", "Bob (5678-2)", "Eve (0001)", "Zed (9)"}));
        EXPECT_EQ(Column(dlg, 2), QStringList({"On-Time", "LATE", "LATE", "On-Time (not started)", "LATE (not started)"}));
        // Bob's first file is LATE and yet shows the dash, since zero minutes are shown as no
        // number. Zed's 20 comes from a file received at 05:20 and due at 05:00.
        EXPECT_EQ(Column(dlg, 3), QStringList({" -", " -", "5", " -", "20"}));
        EXPECT_EQ(Column(dlg, 4), QStringList({"answer.pdf", "bob.docx", "bob.docx", "eve.txt", "zed.pdf"}));
        // Each row keeps the upload it shows.
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(dlg.gridUploads->Record<TDO_UploadedFile>(r), dlg.Event()->Uploads()[size_t(r)].get());

        EXPECT_EQ(dlg.btnCheckOnTime->text(), "ON-TIME (2)");
        EXPECT_EQ(dlg.btnCheckLate->text(), "LATE (3)");
        EXPECT_EQ(dlg.btnCheckAll->text(), "ALL (5)");
        EXPECT_EQ(dlg.lblDownload->text(), "Select files");
        EXPECT_FALSE(dlg.btnDownload->isEnabled());
        EXPECT_EQ(dlg.rectDownload->FillColor(), 0xFF969696u);
        EXPECT_FALSE(dlg.pbarDownload->isVisible());
        EXPECT_EQ(dlg.lblRightClickMessage->text(), "Control-click any cell for more options.");
        // The hint under the grid opens the grid's menu.
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.lblRightClickMessage));
        // The menu is waited for and then hidden again; an open popup would take the mouse input
        // meant for the dialog.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.popupUploads->isVisible(); }, 2000));
        dlg.popupUploads->hide();
        // Smaller than the minimum springs back.
        dlg.resize(300, 200);
        EXPECT_GE(dlg.width(), 713);
        EXPECT_GE(dlg.height(), 450);

        // The context menu in its order, with separators between the groups.
        QStringList menu;
        // Separators enter the list as "-", which lets one comparison check the order of the
        // entries and their grouping together.
        for (QAction* a : dlg.popupUploads->actions())
            menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(menu, QStringList({"Refresh...", "-", "Check All", "Check On-Time", "Check Late",
                                     "Check \"Unstarted\"", "Uncheck All", "-", "Show Accommodations...",
                                     "Hide Accommodations", "-", "Export...", "-", "Student Status..."}));
    });
    EXPECT_EQ(lastResult, ModalResult::Cancel);   // not OK: the main window ignores it anyway
}

TEST_F(EventFilesTest, TheStatisticsTakeRealClicksAndKeepClearOfTheHeader)
{
    // A long brand text: the strip reaches far into the header's lower edge.
    config.Brand()->SetLabel_Text(QStringLiteral("Erewhon University School of Law"));
    auto event = Event();
    Run(*event, [&](TdlgEventFiles& dlg) {
        TFormCommon* common = dlg.findChild<TFormCommon*>(QStringLiteral("FormCommon"));
        ASSERT_NE(common, nullptr);
        const QList<QWidget*> pieces = {common->imgTovra(), common->imgCorvantis(), common->lblDescription(),
                                        common->rectBrand()};
        const QList<QLabel*> stats = {dlg.lblStatsTotal,   dlg.txtStatsTotal,   dlg.lblStatsSubmitted,
                                      dlg.txtStatsSubmitted, dlg.lblStatsStarted, dlg.txtStatsStarted,
                                      dlg.lblStatsNotStarted, dlg.txtStatsNotStarted};
        // The widgets may have different parents, so their rectangles are brought into the
        // dialog's coordinates before they are compared.
        const auto onDialog = [&dlg](const QWidget* w) { return QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()); };
        // Two sizes: the smallest the dialog allows, and a roomy one. expandedTo takes the larger
        // value on each axis, so the second is at least 1000 by 600 and not below what the dialog
        // itself asks for.
        for (const QSize size : {QSize(713, 450), dlg.sizeHint().expandedTo(QSize(1000, 600))}) {
            SCOPED_TRACE(std::to_string(size.width()));
            dlg.resize(size);
            // The layout places the children when its events are handled, so geometry read right
            // after resize could still be the old one.
            QApplication::processEvents();
            for (QLabel* label : stats) {
                SCOPED_TRACE(label->objectName().toStdString());
                ASSERT_TRUE(label->isVisible());
                // Whole, and under nothing else of the header.
                EXPECT_GE(label->width(), label->sizeHint().width());
                for (const QWidget* piece : pieces) {
                    if (!piece->isVisible())
                        continue;
                    EXPECT_FALSE(onDialog(label).intersects(onDialog(piece))) << piece->objectName().toStdString();
                }
                EXPECT_TRUE(FormTestKit::ReachableByClick(label));
            }
        }
        // A user's click on any of the eight opens the student status.
        int opened = 0;
        for (QLabel* label : stats) {
            // One handler is queued for each label and counts the dialog that the click opens.
            // Eight labels have to give eight openings, so a label that ignored its click would
            // leave a handler unanswered as well.
            dialogs.Queue([&](QDialog*) { ++opened; });
            EXPECT_TRUE(FormTestKit::ClickThroughWindow(label));
        }
        EXPECT_EQ(opened, 8);
    });
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

TEST_F(EventFilesTest, WithoutStudentsNoStatisticsAndNoNotStartedMark)
{
    auto event = Event(/*withStudents=*/false);
    // A limit of 0 hides both the label and the value; the header test sees the fixture's 90
    // minutes instead.
    event->Quorvel()->SetDurationLimit_InMinutes(0);
    Run(*event, [](TdlgEventFiles& dlg) {
        // The same uploads as with students, but Eve's and Zed's rows lose "(not started)", so the
        // mark depends on the student list and not on the missing check-out time alone.
        EXPECT_EQ(Column(dlg, 2), QStringList({"On-Time", "LATE", "LATE", "On-Time", "LATE"}));
        EXPECT_FALSE(dlg.txtStatsTotal->isVisible());
        EXPECT_FALSE(dlg.lblStatsNotStarted->isVisible());
        EXPECT_FALSE(dlg.txtDurationLimit_InMinutes->isVisible());
        EXPECT_FALSE(dlg.lblDurationLimit_InMinutes->isVisible());
        EXPECT_FALSE(dlg.actShowStudentStatus->isEnabled());
    });
}

TEST_F(EventFilesTest, EventWithoutUploadsOffersNothingToSelect)
{
    auto event = Event(true, /*withUploads=*/false);
    Run(*event, [](TdlgEventFiles& dlg) {
        EXPECT_EQ(dlg.gridUploads->rowCount(), 0);
        EXPECT_EQ(dlg.btnCheckOnTime->text(), "ON-TIME (0)");
        EXPECT_EQ(dlg.btnCheckLate->text(), "LATE (0)");
        EXPECT_EQ(dlg.btnCheckAll->text(), "ALL (0)");
        EXPECT_EQ(dlg.lblDownload->text(), "Select files");
        EXPECT_FALSE(dlg.btnDownload->isEnabled());
        for (QAction* a : {dlg.actFileCheck_CheckAll, dlg.actFileCheck_CheckOnTime, dlg.actFileCheck_CheckLate,
                           dlg.actFileCheck_CheckUnstarted, dlg.actFileCheck_UncheckAll})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(dlg.btnCheckAll->isEnabled());
        // All four students are without an upload; everyone uploaded would be the reverse.
        EXPECT_EQ(dlg.txtStatsTotal->text(), "4");
        EXPECT_EQ(dlg.txtStatsSubmitted->text(), "0");
        // The two who had submitted now count as started: 1 + 2 gives 3, and 0 + 3 + 1 still makes
        // the total of 4.
        EXPECT_EQ(dlg.txtStatsStarted->text(), "3");
        EXPECT_EQ(dlg.txtStatsNotStarted->text(), "1");
        EXPECT_TRUE(dlg.actExport->isEnabled());
    });
}

TEST_F(EventFilesTest, AllStudentsUploadedShowsSubmittedEqualToTotal)
{
    auto event = Event();
    // Each entry is copied into the other list first and the source cleared afterwards, so the
    // loop does not change the list it walks. The total stays 4, now made of 4 + 0 + 0.
    for (auto& s : event->Students_WithoutAnUpload())
        event->Students_WhoHaveUploaded_AddEntry(std::make_unique<TDO_Event_StudentEntry>(*s));
    event->Students_WithoutAnUpload().clear();
    Run(*event, [](TdlgEventFiles& dlg) {
        EXPECT_EQ(dlg.txtStatsTotal->text(), "4");
        EXPECT_EQ(dlg.txtStatsSubmitted->text(), "4");
        EXPECT_EQ(dlg.txtStatsStarted->text(), "0");
        EXPECT_EQ(dlg.txtStatsNotStarted->text(), "0");
    });
}

// ---------------------------------------------------------------------------------------
// Selection

TEST_F(EventFilesTest, SelectionActionsTickTheirGroupAndSetTheCaption)
{
    struct TCase {
        const char* Action;
        QList<int> Rows;
        const char* Caption;
    };
    // The rows are 0 Ann on time, 1 and 2 Bob late, 3 Eve on time but not started, 4 Zed late and
    // not started. "Unstarted" therefore cuts across the other two groups, while late and on time
    // together make up all five.
    const TCase cases[] = {
        {"actFileCheck_CheckLate", {1, 2, 4}, "Download 3 Files"},
        {"actFileCheck_CheckOnTime", {0, 3}, "Download 2 Files"},
        {"actFileCheck_CheckUnstarted", {3, 4}, "Download 2 Files"},
        {"actFileCheck_CheckAll", {0, 1, 2, 3, 4}, "Download 5 Files"},
        {"actFileCheck_UncheckAll", {}, "Select files"},
    };
    auto event = Event();
    Run(*event, [&](TdlgEventFiles& dlg) {
        for (const TCase& c : cases) {
            // Start from a tick the action must clear (except where it belongs).
            dlg.gridUploads->SetAllChecked(false);
            ClickRowBox(dlg.gridUploads, 0);
            // Row 0 belongs to the on-time group, so for late, unstarted and none it is the tick
            // that has to go. The caption also proves that one file is named in the singular.
            ASSERT_EQ(dlg.lblDownload->text(), "Download 1 File");
            auto* action = dlg.findChild<QAction*>(QString::fromLatin1(c.Action));
            ASSERT_NE(action, nullptr) << c.Action;
            action->trigger();
            EXPECT_EQ(Ticked(dlg), c.Rows) << c.Action;
            EXPECT_EQ(dlg.lblDownload->text(), c.Caption) << c.Action;
            EXPECT_EQ(dlg.btnDownload->text(), c.Caption) << c.Action;
            EXPECT_EQ(dlg.btnDownload->isEnabled(), !c.Rows.isEmpty()) << c.Action;
            EXPECT_EQ(dlg.rectDownload->FillColor(), c.Rows.isEmpty() ? 0xFF969696u : 0xFF678BC7u) << c.Action;
        }
        EXPECT_EQ(dlg.gridUploads->HeaderChecked(), false);

        // The three buttons run their actions.
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckLate));
        EXPECT_EQ(Ticked(dlg), QList<int>({1, 2, 4}));
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckOnTime));
        EXPECT_EQ(Ticked(dlg), QList<int>({0, 3}));
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckAll));
        EXPECT_EQ(Ticked(dlg), QList<int>({0, 1, 2, 3, 4}));
        EXPECT_TRUE(dlg.gridUploads->HeaderChecked());
    });
}

TEST_F(EventFilesTest, SelectionByStateOverThousandsOfUploadsTicksExactlyItsRows)
{
    // Every third upload late, every fifth never checked out, behind the small event's five.
    auto event = Event();
    // The remainders give known totals: of 3000 uploads 1000 have i % 3 == 0 and arrive from 11:01
    // to 11:50, after the 11:00 deadline, while the rest arrive between 10:00 and 10:59. 600 have
    // i % 5 == 0 and get 0 as their check-out time, which counts as not started.
    for (int i = 0; i < 3000; ++i) {
        const TDateTime due = At(11, 0);
        const TDateTime created = i % 3 == 0 ? At(11, 1 + i % 50) : At(10, i % 60);
        event->Upload_AddEntry(Upload(QStringLiteral("S%1").arg(i), QString::number(1000 + i), 1 + i % 2,
                                      created, due, i % 5 == 0 ? 0 : At(9, 0),
                                      QStringLiteral("a%1.pdf").arg(i)));
    }
    // The expected rows come from the uploads' own predicates, which works because grid row r
    // shows upload r.
    auto rowsWhere = [&](const std::function<bool(const TDO_UploadedFile&)>& pass) {
        QList<int> rows;
        for (int r = 0; r < int(event->Uploads().size()); ++r)
            if (pass(*event->Uploads()[size_t(r)]))
                rows.append(r);
        return rows;
    };
    const QList<int> late = rowsWhere([](const TDO_UploadedFile& u) { return u.IsLate(); });
    const QList<int> onTime = rowsWhere([](const TDO_UploadedFile& u) { return !u.IsLate(); });
    const QList<int> unstarted = rowsWhere([](const TDO_UploadedFile& u) { return u.IsNOTStarted(); });
    // The small event adds its 3 late and 2 unstarted rows. The numbers are counted out by hand,
    // so that a predicate that matched nothing, or everything, could not pass by agreeing with the
    // grid.
    ASSERT_EQ(late.size(), 1000 + 3);
    ASSERT_EQ(unstarted.size(), 600 + 2);

    Run(*event, [&](TdlgEventFiles& dlg) {
        ASSERT_EQ(dlg.gridUploads->rowCount(), 3005);
        EXPECT_EQ(dlg.gridUploads->CellText(3004, 1), event->Uploads().back()->FormattedUniqueIdentifier());
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckLate));
        EXPECT_EQ(Ticked(dlg), late);
        EXPECT_EQ(dlg.lblDownload->text(), "Download 1003 Files");
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckOnTime));
        EXPECT_EQ(Ticked(dlg), onTime);
        dlg.actFileCheck_CheckUnstarted->trigger();
        EXPECT_EQ(Ticked(dlg), unstarted);
        EXPECT_EQ(dlg.btnDownload->text(), "Download 602 Files");
    });
}

TEST_F(EventFilesTest, RowAndHeaderBoxesSetTheCaption)
{
    auto event = Event();
    Run(*event, [](TdlgEventFiles& dlg) {
        ClickRowBox(dlg.gridUploads, 1);
        EXPECT_EQ(dlg.lblDownload->text(), "Download 1 File");
        EXPECT_TRUE(dlg.btnDownload->isEnabled());
        ClickRowBox(dlg.gridUploads, 3);
        EXPECT_EQ(dlg.lblDownload->text(), "Download 2 Files");
        // With two of five rows ticked the header box fills up the selection; the second click
        // then clears it.
        ClickHeaderBox(dlg.gridUploads);
        EXPECT_EQ(Ticked(dlg).size(), 5);
        EXPECT_EQ(dlg.lblDownload->text(), "Download 5 Files");
        ClickHeaderBox(dlg.gridUploads);
        EXPECT_TRUE(Ticked(dlg).isEmpty());
        EXPECT_EQ(dlg.lblDownload->text(), "Select files");
        EXPECT_FALSE(dlg.btnDownload->isEnabled());
    });
}

// ---------------------------------------------------------------------------------------
// Accommodations

TEST_F(EventFilesTest, AccommodationColumnsOnlyWithTheExactPIN)
{
    auto event = Event();
    Run(*event, [&](TdlgEventFiles& dlg) {
        EXPECT_TRUE(dlg.actAccomm_Show->isVisible());
        EXPECT_FALSE(dlg.actAccomm_Hide->isVisible());

        // Letter case counts.
        QueuePIN(QStringLiteral("pin7"));
        dlg.actAccomm_Show->trigger();
        EXPECT_EQ(boxes.LastText(), "Invalid PIN");
        EXPECT_EQ(boxes.Shown().last().Kind, Seams::bkError);
        EXPECT_EQ(dlg.gridUploads->columnCount(), 5);
        EXPECT_EQ(dlg.AccommMode(), amHide);

        // A cancelled prompt changes nothing and says nothing.
        const int shown = int(boxes.Shown().size());
        dialogs.QueueResult(QDialog::Rejected);
        dlg.actAccomm_Show->trigger();
        // The number of boxes is compared, not their absence: the "Invalid PIN" box from the first
        // attempt is still in the list.
        EXPECT_EQ(boxes.Shown().size(), shown);

        // Blanks around the right PIN do not count; the grid is refilled, so ticks go.
        dlg.actFileCheck_CheckAll->trigger();
        QueuePIN(QStringLiteral("  Pin7 "));
        dlg.actAccomm_Show->trigger();
        EXPECT_EQ(boxes.Shown().size(), shown);
        EXPECT_EQ(dlg.AccommMode(), amShow);
        // Six columns of dates and times are set between "Minutes Late" and "Filename", so the
        // file name moves from column 4 to 10.
        ASSERT_EQ(dlg.gridUploads->columnCount(), 11);
        EXPECT_TRUE(Ticked(dlg).isEmpty());
        EXPECT_FALSE(dlg.gridUploads->HeaderChecked());
        EXPECT_EQ(dlg.lblDownload->text(), "Select files");
        QStringList headers;
        for (int c = 1; c < 11; ++c)
            headers << dlg.gridUploads->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, QStringList({"Student ID", "Status", "Minutes Late", "Check Out Date", "Check Out Time",
                                        "Received Date", "Received Time", "Due Date", "Due Time", "Filename"}));
        // Ann: checked out 09:00, received 10:00, due 10:30 UTC, shown in New York time.
        QStringList ann;
        for (int c = 4; c <= 9; ++c)
            ann << dlg.gridUploads->CellText(0, c);
        // In January New York is five hours behind UTC: checked out 09:00 becomes 04:00:00,
        // received 10:00 becomes 05:00:00 and due 10:30 becomes 05:30:00.
        EXPECT_EQ(ann, QStringList({"Jan 15, 2026", "04:00:00", "Jan 15, 2026", "05:00:00", "Jan 15, 2026", "05:30:00"}));
        // Zed never checked out: those cells stay empty.
        for (int c : {4, 5})
            EXPECT_EQ(dlg.gridUploads->CellText(4, c), "") << c;
        EXPECT_EQ(dlg.gridUploads->CellText(4, 7), "05:20:00");
        EXPECT_EQ(dlg.gridUploads->CellText(4, 9), "05:00:00");
        EXPECT_EQ(dlg.gridUploads->CellText(4, 10), "zed.pdf");
        EXPECT_FALSE(dlg.actAccomm_Show->isVisible());
        EXPECT_TRUE(dlg.actAccomm_Hide->isVisible());

        dlg.actAccomm_Hide->trigger();
        EXPECT_EQ(dlg.gridUploads->columnCount(), 5);
        EXPECT_EQ(dlg.AccommMode(), amHide);
    });
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

TEST_F(EventFilesTest, EventWithoutPINOffersNoAccommodations)
{
    auto event = Event();
    event->SetAccommPIN(QString());
    Run(*event, [](TdlgEventFiles& dlg) {
        EXPECT_FALSE(dlg.actAccomm_Show->isEnabled());
        EXPECT_FALSE(dlg.actAccomm_Show->isVisible());
        EXPECT_FALSE(dlg.actAccomm_Hide->isVisible());
    });
}

// ---------------------------------------------------------------------------------------
// Exports

TEST_F(EventFilesTest, ExportPicksTheFormatByTheExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The upper-case ending checks that the format is chosen without regard to letter case.
    const QString xmlName = dir.filePath(QStringLiteral("list.XML"));
    const QString txtName = dir.filePath(QStringLiteral("list.txt"));
    files.QueueFileName(xmlName);
    files.QueueFileName(txtName);
    auto event = Event();
    Run(*event, [](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckAll->trigger();
        dlg.actExport->trigger();
        dlg.actExport->trigger();
        // Exporting keeps the ticks.
        EXPECT_EQ(Ticked(dlg).size(), 5);
    });
    ASSERT_EQ(files.Requests().size(), 2);
    EXPECT_EQ(files.Requests()[0].Title, "Export...");
    // The suggested name joins the event code and the local minute of the pinned clock: 14:03 UTC
    // is 09:03 in New York, hence 20260115-0903.
    EXPECT_EQ(files.Requests()[0].FileName, "Tovra ABC123 Files 20260115-0903");

    QFile xml(xmlName);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QByteArray x = xml.readAll();
    EXPECT_TRUE(x.contains("ISO-8859-1")) << x.constData();
    EXPECT_TRUE(x.contains("<uploaded_ABC123>")) << x.constData();
    // Line feeds and pairs of spaces are removed, so the indentation does not matter. Single
    // spaces survive, as in "Ann (1234)" and in the " -" of the minutes.
    QByteArray flat = x;
    flat.replace("\n", "").replace("  ", "");
    EXPECT_TRUE(flat.contains("<file><StudentID>Ann (1234)</StudentID><Status>On-Time</Status>"
                              "<MinutesLate> -</MinutesLate><Filename>answer.pdf</Filename></file>"))
        << x.constData();
    EXPECT_EQ(x.count("<file>"), 5);
    EXPECT_FALSE(x.contains("Student ID"));   // no header row

    QFile csv(txtName);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QByteArray c = csv.readAll();
    // A UTF-8 byte order mark may stand before the text; it is cut off so that the first line can
    // be compared.
    if (c.startsWith("\xEF\xBB\xBF"))
        c = c.mid(3);
    const QList<QByteArray> lines = c.split('\n');
    // One header line and five uploads. lines[3] is thus the third upload, Bob's second copy;
    // trimmed() drops a carriage return if the lines end with one.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0].trimmed(), "\"Student ID\",\"Status\",\"Minutes Late\",\"Filename\"");
    EXPECT_EQ(lines[3].trimmed(), "\"Bob (5678-2)\",\"LATE\",\"5\",\"bob.docx\"");
}

TEST_F(EventFilesTest, ExportNameFromTheEventCodeCannotNameAnotherFolder)
{
    files.QueueCancel();
    auto event = Event();
    event->SetID(QStringLiteral("../A/B"));   // as a server might send it
    Run(*event, [](TdlgEventFiles& dlg) { dlg.actExport->trigger(); });
    ASSERT_EQ(files.Requests().size(), 1);
    const QString name = files.Requests()[0].FileName;
    EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
    EXPECT_NE(name, QStringLiteral("..")) << name.toStdString();
}

// ---------------------------------------------------------------------------------------
// Downloads, refresh and closing against the fake event server

class EventFilesServerTest : public EventFilesTest {
protected:
    // The base class goes first, because it sets the address without a server, which the server's
    // own then replaces. The uploads get bytes from DataFor, so a test can work out the same bytes
    // again and compare them with the saved files.
    void SetUp() override
    {
        EventFilesTest::SetUp();
        ASSERT_TRUE(server.Start());
        config.SetServerBaseURL(server.BaseUrl());
        server.AddEvent(*PlainEvent());
        for (auto& u : Uploads()) {
            const QByteArray data = DataFor(*u);
            u->FileData()->Write(data.constData(), data.size());
            server.AddUpload(*u);
        }
    }
    void TearDown() override
    {
        // The order matters: the reply filter is dropped first, then the base class waits for the
        // agent threads, and the server stops last, so that a thread still at work gets an answer
        // instead of a lost connection.
        server.SetReplyFilter(nullptr);
        EventFilesTest::TearDown();
        server.Stop();
    }

    // The event as the server lists it (action "Fetch with Uploaded List").
    std::unique_ptr<TDO_Event_WithUploadedList> Fetched()
    {
        auto rq = std::make_unique<TDO_Event_Request>();
        rq->SetAction(TDO_Event_Request::raFetchWithUploadedList);
        rq->SetClientVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
        rq->SetID(QStringLiteral("ABC123"));
        rq->SetPassword(QStringLiteral("secret"));
        auto* agent = new TAgent_Client_Event(server.BaseUrl(), *rq);
        std::unique_ptr<TDO_Event_WithUploadedList> out;
        // finished is emitted in the agent's own thread. With the agent as context object, the
        // lambda runs in the thread the agent object belongs to, the one waiting here, so out is
        // written and read in the same thread.
        QObject::connect(agent, &QThread::finished, agent, [&out, agent] {
            if (agent->Success() && agent->EventUL())
                out = std::make_unique<TDO_Event_WithUploadedList>(*agent->EventUL());
        });
        agent->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return out != nullptr; }, 10000));
        // After a failed fetch the plain fixture event stands in, so a caller can go on without a
        // null check; the wait above has already reported the failure.
        return out ? std::move(out) : Event();
    }

    // Hidden files are included, so a temporary file left behind under a dotted name would show
    // up. Paths are relative and sorted, which lets the tests use fixed lists and indexes.
    static QStringList FilesIn(const QString& folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    FakeEventServer server;
};

} // namespace

TEST_F(EventFilesServerTest, DownloadWritesTheTickedFilesIntoANewDatedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Answers for the folder chooser and the closing question are queued up front, because both
    // come up while the dialog is running.
    files.QueueFileName(dir.path());
    boxes.QueueAnswer(Seams::btnYes);
    Seams::TTestLauncher launcher;
    auto event = Fetched();
    ASSERT_EQ(event->Uploads().size(), 5u);
    Run(*event, [&](TdlgEventFiles& dlg) {
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckAll));
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        // The message box comes at the end of the download, so its appearance is the sign to check
        // the rest.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
        EXPECT_FALSE(dlg.IsBusy());
        EXPECT_FALSE(dlg.pbarDownload->isVisible());
        EXPECT_TRUE(dlg.btnDownload->isEnabled());
    });
    ASSERT_EQ(files.Requests().size(), 1);
    EXPECT_EQ(files.Requests()[0].Kind, Seams::fcFolder);
    EXPECT_EQ(files.Requests()[0].Title, "Select location for download");

    // Local start time 09:03:09 in New York.
    const QString folder = dir.path() + QStringLiteral("/Tovra Event ABC123 20260115-090309/");
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkConfirmation);
    EXPECT_EQ(boxes.Shown()[0].Default, Seams::btnYes);
    EXPECT_EQ(boxes.Shown()[0].Text, "Files saved to \"" + folder + "\"\r\n\r\nOpen the folder?");
    ASSERT_EQ(launcher.Opened().size(), 1);
    // The URL's path and the expected folder may differ in a trailing slash; cleanPath drops it
    // from both.
    EXPECT_EQ(QDir::cleanPath(launcher.Opened()[0].toLocalFile()), QDir::cleanPath(folder));

    // The names are built from student name, student ID, copy number and file name. The copy
    // number keeps Bob's two files named bob.docx apart.
    EXPECT_EQ(FilesIn(dir.path()),
              QStringList({"Tovra Event ABC123 20260115-090309/Ann_1234_1_answer.pdf",
                           "Tovra Event ABC123 20260115-090309/Bob_5678_1_bob.docx",
                           "Tovra Event ABC123 20260115-090309/Bob_5678_2_bob.docx",
                           "Tovra Event ABC123 20260115-090309/Eve_0001_1_eve.txt",
                           "Tovra Event ABC123 20260115-090309/Zed_9_1_zed.pdf"}));
    for (const auto& u : server.Uploads(QStringLiteral("ABC123"))) {
        QFile f(folder + u->RecommendedStorageIdentifier() + QLatin1Char('_') + u->Filename());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_EQ(f.readAll(), DataFor(*u)) << f.fileName().toStdString();
    }
}

TEST_F(EventFilesServerTest, DownloadOfOnlyTheLateFilesAndNoFolderOpenedOnNo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    files.QueueFileName(dir.path());
    boxes.QueueAnswer(Seams::btnNo);
    Seams::TTestLauncher launcher;
    auto event = Fetched();
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckLate->trigger();
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
    });
    EXPECT_TRUE(launcher.Opened().isEmpty());
    const QStringList written = FilesIn(dir.path());
    ASSERT_EQ(written.size(), 3);
    EXPECT_TRUE(written[0].endsWith("/Bob_5678_1_bob.docx"));
    EXPECT_TRUE(written[1].endsWith("/Bob_5678_2_bob.docx"));
    EXPECT_TRUE(written[2].endsWith("/Zed_9_1_zed.pdf"));
}

TEST_F(EventFilesServerTest, AFileTheServerRefusesIsReportedAndTheOthersAreSaved)
{
    // Refuses exactly one upload, Bob's second copy, by reading the student and copy number from
    // the request; other replies pass through unchanged. The outcome is thus known beforehand: 1
    // of 5 fails and 4 are saved.
    server.SetReplyFilter([this](const FakeRequest& rq, FakeResponse reply) {
        if (rq.Path == "/v1/event/upload") {
            auto up = server.DecodeRequest<TDO_UploadedFile_Request>(rq);
            if (up && up->StudentID() == "Bob" && up->CopyNumber() == 2)
                return FakeResponse::Make(404, "Not Found");
        }
        return reply;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    files.QueueFileName(dir.path());
    auto event = Fetched();
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckAll->trigger();
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
        EXPECT_FALSE(dlg.IsBusy());
    });
    ASSERT_EQ(boxes.Shown().size(), 1);
    const Seams::TMessageBox box = boxes.Shown()[0];
    EXPECT_EQ(box.Kind, Seams::bkError);
    const QString folder = dir.path() + QStringLiteral("/Tovra Event ABC123 20260115-090309/");
    EXPECT_TRUE(box.Text.startsWith("Unable to download files.\r\n1 of 5 files could not be downloaded.\r\n"))
        << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("Bob (5678-2)")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("Not Found")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.endsWith("4 files were saved to \"" + folder + "\"")) << box.Text.toStdString();
    const QStringList written = FilesIn(dir.path());
    EXPECT_EQ(written.size(), 4);
    EXPECT_FALSE(written.join('|').contains("Bob_5678_2")) << written.join('|').toStdString();
}

// Where the download gives up after the request: a writer thread that cannot be made, a
// file or the folder that cannot be synced. The box tells the failure and counts only the
// files on disk as saved; it never says "Files saved".
TEST_F(EventFilesServerTest, FilesNotOnDiskAreNeverToldAsSaved)
{
    // The wording of this error differs between systems, so it is taken from the standard library
    // and not written out here.
    const QString eagain = QString::fromStdString(std::make_error_code(std::errc::resource_unavailable_try_again).message());
    // With a refused folder sync the files do lie in the folder, 5 of them, yet all 5 count as
    // failed: a new name is sure to survive a crash only once its folder is synced too. With a
    // refused file sync just that file is lost, 1 failed and 4 saved.
    const struct {
        const char* Name;
        bool NoThread;
        std::function<bool(const QString&)> SyncFails;
        QString Middle;           // after "n of 5 files could not be downloaded.\r\n"
        int Failed;
        int Saved;                // files under their names in the new folder
        bool FolderSaidSaved;     // the box ends with "<Saved> files were saved to ..."
    } cases[] = {
        {"no writer thread", true, nullptr, "The download could not be started (" + eagain + ")", 5, 0, false},
        {"a file's sync", false, [](const QString& p) { return p.contains("Bob_5678_2_"); },
         "Bob (5678-2): The file could not be saved to disk (Input/output error)", 1, 4, true},
        {"the folder's sync", false, [](const QString& p) { return p.endsWith(u'/'); }, QString(), 5, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        files.QueueFileName(dir.path());
        // The box list outlives a case. Without clearing it, the wait below would end at once on
        // the previous case's message.
        boxes.Clear();
        // The starter throws what std::thread throws when the system has no thread left to give.
        if (c.NoThread)
            TAgent_Client_DownloadUploadedFiles::SetThreadStarterForTests([](std::function<void()>) -> std::thread {
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            });
        // The failing call sets errno and returns -1 just as fsync does, since the expected
        // message quotes the error's text; other paths are really synced. The predicate is
        // captured by copy, so the hook does not lean on the table.
        if (c.SyncFails)
            TAgent_Client_DownloadUploadedFiles::SetSyncForTests([fails = c.SyncFails](int fd, const QString& path) {
                if (fails(path)) {
                    errno = EIO;
                    return -1;
                }
                return ::fsync(fd);
            });
        auto event = Fetched();
        Run(*event, [&](TdlgEventFiles& dlg) {
            EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnCheckAll));
            EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
            EXPECT_FALSE(dlg.IsBusy());
        });
        // Both hooks are static and would reach the next case. This line is reached even if the
        // wait above fails, as an ASSERT in the handler leaves just the handler.
        TAgent_Client_DownloadUploadedFiles::SetThreadStarterForTests({});
        TAgent_Client_DownloadUploadedFiles::SetSyncForTests({});

        ASSERT_EQ(boxes.Shown().size(), 1);
        const Seams::TMessageBox box = boxes.Shown()[0];
        EXPECT_EQ(box.Kind, Seams::bkError);
        const QString folder = dir.path() + QStringLiteral("/Tovra Event ABC123 20260115-090309/");
        // The folder's path is known only once the temporary folder exists, so the table leaves
        // this text empty and it is filled in here.
        const QString middle = c.Middle.isEmpty() ? "The folder \"" + folder + "\" could not be saved to disk (Input/output error)"
                                                  : c.Middle;
        QString expected = QStringLiteral("Unable to download files.\r\n%1 of 5 files could not be downloaded.\r\n").arg(c.Failed) + middle;
        if (c.FolderSaidSaved)
            expected += QStringLiteral("\r\n\r\n%1 files were saved to \"").arg(c.Saved) + folder + "\"";
        EXPECT_EQ(box.Text, expected);
        EXPECT_EQ(FilesIn(dir.path()).size(), c.Saved) << FilesIn(dir.path()).join(u' ').toStdString();
        for (const QString& f : FilesIn(dir.path()))
            EXPECT_FALSE(QFileInfo(f).fileName().startsWith(u'.')) << f.toStdString();   // no temporary left
    }
}

TEST_F(EventFilesServerTest, NamesFromStudentsAndTheServerStayInsideTheNewFolder)
{
    // Student name, ID and file name all contain slashes, and two of them also climb with "..".
    auto evil = Upload("../../Mal", "1/2", 1, At(10, 0), At(10, 30), At(9, 0), "../../../escape.sh");
    const QByteArray data("#!/bin/sh\n");
    evil->FileData()->Write(data.constData(), data.size());
    server.AddUpload(*evil);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The chosen folder is one level below the temporary one, so a file that climbed out by a step
    // would still appear in the listing of dir.
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    files.QueueFileName(chosen);
    boxes.QueueAnswer(Seams::btnNo);
    auto event = Fetched();
    Run(*event, [&](TdlgEventFiles& dlg) {
        const int row = dlg.gridUploads->rowCount() - 1;
        ASSERT_GE(row, 0);
        // The row is found by its file name, so the test does not rely on where the server lists
        // the added upload.
        for (int r = 0; r < dlg.gridUploads->rowCount(); ++r)
            if (dlg.gridUploads->Record<TDO_UploadedFile>(r)->Filename().contains("escape"))
                ClickRowBox(dlg.gridUploads, r);
        ASSERT_EQ(dlg.lblDownload->text(), "Download 1 File");
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 20000));
    });
    // Everything written lies in the new folder inside the chosen one.
    const QStringList all = FilesIn(dir.path());
    ASSERT_EQ(all.size(), 1) << all.join('|').toStdString();
    EXPECT_TRUE(all[0].startsWith("chosen/Tovra Event ABC123 20260115-090309/")) << all[0].toStdString();
    // Two slashes: one after "chosen" and one after the dated folder, so the name itself brought
    // none along.
    EXPECT_EQ(all[0].count(QLatin1Char('/')), 2) << all[0].toStdString();
    EXPECT_TRUE(all[0].endsWith("escape.sh")) << all[0].toStdString();
}

TEST_F(EventFilesServerTest, CancelledChooserOrMissingFolderStartsNothing)
{
    // One answer for each of the two clicks: first the chooser is cancelled, then it returns a
    // folder that does not exist. Neither leads to a request or a message.
    files.QueueCancel();
    files.QueueFileName(QStringLiteral("/nonexistent/tovra-folder"));
    auto event = Fetched();
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckAll->trigger();
        const int before = server.Http().RequestCount();
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        // Gives a download, had one started, the time to reach the server before the count is
        // compared.
        QTest::qWait(100);
        EXPECT_FALSE(dlg.IsBusy());
        EXPECT_EQ(server.Http().RequestCount(), before);
    });
    EXPECT_EQ(files.Requests().size(), 2);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(EventFilesServerTest, ProgressWhileBusyAndCloseStopsTheDownloadSilently)
{
    auto gate = std::make_shared<FakeGate>();
    std::atomic<int> served{0};
    server.SetReplyFilter([&](const FakeRequest& rq, FakeResponse reply) {
        // fetch_add returns the count before adding: the first upload request gets 0 and passes,
        // the second gets 1 and is held at the gate. The bar therefore rests at 1 of 5 and the
        // busy state can be checked without a race. served is atomic because the filter may be
        // called from another thread than the test's.
        if (rq.Path == "/v1/event/upload" && served.fetch_add(1) >= 1)
            return FakeResponse::HeldBy(gate, reply);
        return reply;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    files.QueueFileName(dir.path());
    auto event = Fetched();
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckAll->trigger();
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnDownload));
        EXPECT_TRUE(dlg.IsBusy());
        EXPECT_FALSE(dlg.btnDownload->isEnabled());
        EXPECT_FALSE(dlg.actRefresh->isEnabled());
        EXPECT_FALSE(dlg.actFileCheck_CheckAll->isEnabled());
        EXPECT_TRUE(dlg.btnClose->isEnabled());
        // The first file is in; the second is held by the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.pbarDownload->value() == 1; }, 10000));
        EXPECT_TRUE(dlg.pbarDownload->isVisible());
        EXPECT_EQ(dlg.pbarDownload->maximum(), 5);
        // The grid's boxes still react while busy.
        ClickRowBox(dlg.gridUploads, 0);
        EXPECT_EQ(Ticked(dlg).size(), 4);
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.btnClose));
    });
    EXPECT_EQ(lastResult, ModalResult::Close);
    // The gate opens only after the dialog has gone, so the held reply arrives when there is no
    // window left to receive it.
    gate->Open();
    ASSERT_TRUE(QTest::qWaitFor([] { return TAgent_Thread::LiveCount() == 0; }, 10000));
    // Messages already queued for the test's thread get a moment to be delivered, so a late box
    // would be seen by the check below.
    QTest::qWait(50);
    // The file in hand was finished; nothing after it, and nothing reached the dialog.
    EXPECT_TRUE(boxes.Shown().isEmpty());
    const int written = int(FilesIn(dir.path()).size());
    // The first file is on disk for certain. Whether the second follows depends on how far the
    // agent got when it was stopped, so one or two are accepted, but not all five.
    EXPECT_GE(written, 1);
    EXPECT_LE(written, 2);
}

TEST_F(EventFilesServerTest, RefreshShowsTheServersListAndClearsTheTicks)
{
    auto event = Fetched();
    // A new upload arrives after the dialog fetched the event.
    auto late = Upload("Cy", "4444", 1, At(11, 30), At(11, 0), At(9, 20), "cy.pdf");
    server.AddUpload(*late);
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckAll->trigger();
        ASSERT_EQ(dlg.gridUploads->rowCount(), 5);
        dlg.actRefresh->trigger();
        EXPECT_TRUE(dlg.IsBusy());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsBusy(); }, 10000));
        EXPECT_EQ(dlg.gridUploads->rowCount(), 6);
        EXPECT_TRUE(Ticked(dlg).isEmpty());
        EXPECT_FALSE(dlg.gridUploads->HeaderChecked());
        // Cy's file came at 11:30 for a deadline of 11:00, so it joins the three late ones. Cy
        // also moves from started to submitted: 2 + 1 gives 3, and started falls from 1 to 0.
        EXPECT_EQ(dlg.btnCheckLate->text(), "LATE (4)");
        EXPECT_EQ(dlg.lblDownload->text(), "Select files");
        EXPECT_EQ(dlg.txtStatsSubmitted->text(), "3");
        EXPECT_EQ(dlg.txtStatsStarted->text(), "0");
    });
    EXPECT_TRUE(boxes.Shown().isEmpty());
    auto rq = server.DecodeRequest<TDO_Event_Request>(server.Http().LastRequest());
    ASSERT_NE(rq, nullptr);
    EXPECT_EQ(rq->Action(), TDO_Event_Request::raFetchWithUploadedList);
    EXPECT_EQ(rq->ID(), "ABC123");
    EXPECT_EQ(rq->Password(), "secret");
    EXPECT_FALSE(rq->ClientVersion().isEmpty());
}

TEST_F(EventFilesServerTest, AFailedRefreshSaysSoAndKeepsTheEvent)
{
    auto event = Fetched();
    // Queued after Fetched, which would otherwise have used up this answer itself.
    server.Http().QueueResponse(FakeResponse::Make(403, "Forbidden"));
    Run(*event, [&](TdlgEventFiles& dlg) {
        dlg.actFileCheck_CheckLate->trigger();
        dlg.actRefresh->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown().isEmpty(); }, 10000));
        EXPECT_FALSE(dlg.IsBusy());
        EXPECT_EQ(dlg.gridUploads->rowCount(), 5);
        // Unlike a successful refresh, which clears them, a failed one keeps the ticks along with
        // the rows.
        EXPECT_EQ(Ticked(dlg), QList<int>({1, 2, 4}));
        EXPECT_TRUE(dlg.actRefresh->isEnabled());
    });
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkError);
    EXPECT_EQ(boxes.Shown()[0].Text, "Unable to refresh event.\r\nForbidden");
}

TEST_F(EventFilesServerTest, StudentStatusOpensTheActivityListWithTheAccommodationMode)
{
    auto event = Fetched();
    QStringList ids;
    int columns = 0;
    // Used for both openings of the student list. columns and ids are written before the opening
    // call returns, so they can be checked right after it; ids is cleared so that the second list
    // does not add to the first.
    const auto listHandler = [&](QDialog* d) {
        auto* grid = d->findChild<TCheckGrid*>(QStringLiteral("gridStudents"));
        ASSERT_NE(grid, nullptr);
        columns = grid->columnCount();
        ids.clear();
        for (int r = 0; r < grid->rowCount(); ++r)
            ids << grid->CellText(r, 0) + QLatin1Char('=') + grid->CellText(r, 1);
    };
    Run(*event, [&](TdlgEventFiles& dlg) {
        dialogs.Queue(listHandler);
        EXPECT_TRUE(FormTestKit::ClickThroughWindow(dlg.txtStatsSubmitted));   // a statistics label
        EXPECT_EQ(columns, 2);
        EXPECT_EQ(ids, QStringList({"Ann=Uploaded", "Bob=Uploaded", "Cy=Started", "Dee=Not Started"}));

        QueuePIN(QStringLiteral("Pin7"));
        dlg.actAccomm_Show->trigger();
        dialogs.Queue(listHandler);
        dlg.actShowStudentStatus->trigger();
        // Two more columns than before, since the list takes over the accommodation mode of the
        // dialog that opens it.
        EXPECT_EQ(columns, 4);
    });
    EXPECT_EQ(dialogs.Unanswered(), 0);
}

// ---------------------------------------------------------------------------------------
// The keyboard and the screen reader

// Tab runs the event code, the grid, the selection buttons, Download (while something is
// ticked) and Close (the grid's own keys are the grid's); Return works the focused button,
// elsewhere Download, whose folder chooser starts in the documents folder; every control
// is named.
TEST_F(EventFilesTest, TheKeyboardReachesEveryButtonAndReturnDownloads)
{
    auto event = Event();
    Run(*event, [&](TdlgEventFiles& dlg) {
        ASSERT_TRUE(FormKeys::Ready(&dlg));
        EXPECT_EQ(FormKeys::FocusedName(&dlg), "gridUploads");
        EXPECT_TRUE(FormKeys::Unnamed(&dlg).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(&dlg));
        dlg.btnCheckAll->setFocus();
        // With nothing ticked btnDownload is disabled and takes no focus, so the walk goes from
        // btnCheckLate straight to btnClose. After Return on btnCheckAll, the second walk below
        // meets it.
        EXPECT_EQ(FormKeys::Walk(&dlg, 5), "btnCheckOnTime btnCheckLate btnClose txtEventID gridUploads");
        dlg.btnCheckAll->setFocus();
        FormKeys::Press(&dlg, Qt::Key_Return);
        EXPECT_EQ(Ticked(dlg).size(), int(dlg.Event()->Uploads().size()));
        // Return ticked the files and did not start a download: on a focused button it works that
        // button, not the default one.
        EXPECT_TRUE(files.Requests().isEmpty());
        EXPECT_EQ(FormKeys::Walk(&dlg, 4), "btnCheckOnTime btnCheckLate btnDownload btnClose");

        dlg.txtEventID->setFocus();
        EXPECT_EQ(FormKeys::DefaultButton(&dlg), dlg.btnDownload);
        FormKeys::Press(&dlg, Qt::Key_Return);   // the chooser is cancelled
        ASSERT_EQ(files.Requests().size(), 1);
        EXPECT_EQ(files.Requests()[0].Title, QStringLiteral("Select location for download"));
        EXPECT_EQ(files.Requests()[0].Directory, Seams::DocumentsFolder());
        EXPECT_TRUE(dlg.isVisible());

        dlg.btnClose->setFocus();
        FormKeys::Press(&dlg, Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible());
    });
    EXPECT_EQ(lastResult, ModalResult::Close);

    // A second dialog for the other way out: Escape ends with Cancel, the Close button with Close.
    Run(*event, [&](TdlgEventFiles& dlg) { FormKeys::Press(&dlg, Qt::Key_Escape); });
    EXPECT_EQ(lastResult, ModalResult::Cancel);
}
