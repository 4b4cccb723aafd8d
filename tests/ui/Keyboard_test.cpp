// The download dialog used from the keyboard alone, as the walk of the layout test cannot
// show it: the dialog opens with the focus in its grid; Space ticks the current row and the
// download caption follows; Tab leaves the grid and reaches the download button; Shift+Tab
// comes back; the menu key and a Control-click on a cell open the grid's menu, the same one
// a right click opens.
#include "ui/files/Dlg_EventFilesFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "support/FilesFixture.h"
#include "support/WaitFor.h"
#include "ui/kit/Form_Seams.h"
#include "ui/kit/Grid_CheckGrid.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2026, 1, 15, 14, 3, 9); });
        config.SetServerBaseURL(QStringLiteral("http://127.0.0.1:9"));
    }
    void TearDown() override { ZoltTime::SetClockForTests({}); }

    // Runs the download dialog for the fixture's event; body drives it once it is active.
    void RunDownloadDialog(const std::function<void(TdlgEventFiles&)>& body)
    {
        const auto event = FilesFixture::Event();
        dialogs.Queue([&](QDialog* d) {
            auto* dlg = qobject_cast<TdlgEventFiles*>(d);
            ASSERT_NE(dlg, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
            body(*dlg);
        });
        TdlgEventFiles dlg;
        dlg.Execute(&config, event.get());
        EXPECT_EQ(dialogs.Unanswered(), 0);
    }

    static void Key(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), mods);
    }
    static bool Inside(const QWidget* focus, const QWidget* control)
    {
        return focus != nullptr && (focus == control || control->isAncestorOf(focus));
    }

    TDO_ClientConfig config;
    Seams::TTestDialogs dialogs;
    Seams::TTestMessageBoxes boxes;
};

} // namespace

TEST_F(KeyboardTest, DownloadDialogTicksAndDownloadsWithoutTheMouse)
{
    RunDownloadDialog([](TdlgEventFiles& d) {
        TCheckGrid* grid = d.gridUploads;
        ASSERT_GE(grid->rowCount(), 3);
        ASSERT_TRUE(grid->hasFocus());
        Key(&d, Qt::Key_Home, Qt::ControlModifier);
        Key(&d, Qt::Key_Right);   // a text cell: Space ticks the row from any cell of it
        ASSERT_EQ(grid->currentRow(), 0);
        ASSERT_EQ(grid->currentColumn(), 1);

        // Space ticks the current row; the download button follows as for a click.
        Key(&d, Qt::Key_Space);
        EXPECT_EQ(grid->CheckedRows(), QList<int>{0});
        EXPECT_EQ(d.btnDownload->text(), QStringLiteral("Download 1 File"));
        EXPECT_TRUE(d.btnDownload->isEnabled());
        Key(&d, Qt::Key_Down);
        Key(&d, Qt::Key_Space);
        EXPECT_EQ(grid->CheckedRows(), (QList<int>{0, 1}));
        EXPECT_EQ(d.btnDownload->text(), QStringLiteral("Download 2 Files"));

        // Tab leaves the grid and, pressed on, reaches Download; Shift+Tab walks back into
        // the grid.
        Key(&d, Qt::Key_Tab);
        EXPECT_FALSE(Inside(QApplication::focusWidget(), grid));
        int presses = 1;
        while (QApplication::focusWidget() != d.btnDownload && presses < 20) {
            Key(&d, Qt::Key_Tab);
            ++presses;
        }
        EXPECT_EQ(QApplication::focusWidget(), d.btnDownload) << "after " << presses << " presses of Tab";
        for (int back = 0; back < presses && !grid->hasFocus(); ++back)
            Key(&d, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(grid->hasFocus());
        EXPECT_EQ(grid->CheckedRows(), (QList<int>{0, 1}));

        // The menu key opens the grid's menu; so does a Control-click on a cell, which
        // makes that row the current one and ticks nothing.
        Key(&d, Qt::Key_Menu);
        EXPECT_EVENTUALLY(d.popupUploads->isVisible(), 5000);
        d.popupUploads->close();
        const QRect cell = grid->visualItemRect(grid->item(2, 1));
        QTest::mouseClick(d.windowHandle(), Qt::LeftButton, Qt::ControlModifier,
                          grid->viewport()->mapTo(&d, cell.center()));
        EXPECT_EVENTUALLY(d.popupUploads->isVisible(), 5000);
        EXPECT_EQ(grid->currentRow(), 2);
        EXPECT_EQ(grid->CheckedRows(), (QList<int>{0, 1}));
        d.popupUploads->close();
    });
}
