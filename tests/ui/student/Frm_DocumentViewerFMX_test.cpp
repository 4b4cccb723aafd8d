// The question document viewer: a real QtPdf view offscreen, documents made with QPdfWriter.
#include "ui/student/Frm_DocumentViewerFMX.h"

#include "foundation/Zolt_Stream.h"
#include "support/FormKeys.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Seams.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Tests drive the viewer through two scripted seams: boxes records the messages shown, files
// answers the file chooser and records its requests. Members are destroyed in reverse order, so
// owner deletes a viewer that is still alive while both seams still exist.
struct ViewerFixture : ::testing::Test {
    Seams::TTestMessageBoxes boxes;
    Seams::TTestFileDialogs files;
    QWidget owner;
    // A QPointer turns null when the viewer is destroyed, which lets the closing tests observe the
    // deletion without touching a dead object.
    QPointer<TfrmDocumentViewer> viewer = new TfrmDocumentViewer(&owner);

    // Widgets are found by object name, so renaming one in the form makes the lookup return null
    // here.
    QSlider* Slider() const { return viewer->findChild<QSlider*>("tbarZoom"); }
    QLabel* ZoomLabel() const { return viewer->findChild<QLabel*>("lblZoom"); }
    QAction* SaveAs() const { return viewer->findChild<QAction*>("actSaveAs"); }
};

TEST_F(ViewerFixture, ShowsAPdfFromItsOwnCopyAndLeavesTheCallersStreamAlone)
{
    const QByteArray pdf = StudentTestKit::MakePdf(3);
    TMemoryStream stream(pdf);
    // An offset away from both ends exposes a viewer that rewinds the caller's stream or leaves it
    // at the end after reading.
    stream.SetPosition(17);
    viewer->Execute(&stream, QStringLiteral("question.pdf"), true);

    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Document Viewer - question.pdf"));
    EXPECT_EQ(viewer->PageCount(), 3);
    EXPECT_EQ(viewer->ZoomPercent(), 100);
    EXPECT_EQ(ZoomLabel()->text(), QStringLiteral("100%"));
    EXPECT_EQ(stream.Position(), 17);
    // The caller's record may be emptied while the viewer is open.
    stream.Clear();
    EXPECT_EQ(viewer->Document(), pdf);
    // A load error is reported only after Execute has returned, so the event loop has to run
    // before an empty box list proves anything.
    QTest::qWait(20);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(ViewerFixture, AnEmptyFileNameGivesThePlainCaption)
{
    viewer->Execute(StudentTestKit::MakePdf(1), QString(), false);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Document Viewer"));
}

TEST_F(ViewerFixture, JunkIsReportedOnceTheWindowIsUpAndTheWindowStaysEmpty)
{
    // The bytes start like a PDF but have no document structure behind the header, so the failure
    // has to come from loading them.
    viewer->Execute(QByteArray("%PDF-1.4 this is not really a document"), QStringLiteral("q.pdf"), true);
    // Execute returned before the box: the window is shown, the box follows.
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    ASSERT_TRUE(StudentTestKit::WaitUntil([&] { return boxes.Shown().size() == 1; }));
    EXPECT_EQ(boxes.Shown().at(0).Kind, Seams::bkError);
    EXPECT_EQ(boxes.Shown().at(0).Text, QStringLiteral("Unable to open document."));
    EXPECT_EQ(viewer->PageCount(), 0);
    EXPECT_TRUE(viewer->isVisible());
    // Saving still follows its own rule: a non-empty document that may be saved.
    EXPECT_TRUE(SaveAs()->isEnabled());
}

TEST_F(ViewerFixture, SaveAsIsOfferedOnlyForANonEmptyDocumentThatMayBeSaved)
{
    struct Case {
        bool AllowSave;
        bool HasBytes;
        bool Enabled;
    };
    // Only the first row enables saving: permission and bytes are both needed, and the last three
    // rows drop one or both.
    const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        QPointer<TfrmDocumentViewer> v = new TfrmDocumentViewer(&owner);
        v->Execute(c.HasBytes ? StudentTestKit::MakePdf(1) : QByteArray(), QStringLiteral("q.pdf"), c.AllowSave);
        QAction* save = v->findChild<QAction*>("actSaveAs");
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->isEnabled(), c.Enabled) << c.AllowSave << c.HasBytes;
        // The command itself refuses as well: no chooser is asked.
        const int asked = files.Requests().size();
        // Called directly, because a disabled action ignores trigger() and would hide a missing
        // check inside the command.
        v->actSaveAsExecute();
        EXPECT_EQ(files.Requests().size(), asked + (c.Enabled ? 1 : 0));
        // Frees this row's viewer before the next one is made. If the ASSERT above leaves the test
        // early, owner frees it instead.
        delete v;
    }
    // The menu holds Save As, a separator and Close, in that order.
    QMenu* menu = viewer->findChild<QMenu*>("mnuFile");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("&File"));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions().at(0)->objectName(), QStringLiteral("actSaveAs"));
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    EXPECT_EQ(menu->actions().at(2)->text(), QStringLiteral("Close"));
}

TEST_F(ViewerFixture, ZoomFollowsTheSliderWithinItsRangeAndTheLabelResetsIt)
{
    viewer->Execute(StudentTestKit::MakePdf(1), QStringLiteral("q.pdf"), false);
    QSlider* slider = Slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 50);
    EXPECT_EQ(slider->maximum(), 300);

    struct Case {
        int Set;
        int Shown;
    };
    // The slider clamps to 50..300, so 20 shows as 50% and 400 as 300%, while 137 passes through
    // without snapping to a step. Ending on 200 leaves a zoom other than 100 for the click below
    // to reset.
    for (const Case& c : {Case{137, 137}, Case{20, 50}, Case{400, 300}, Case{200, 200}}) {
        slider->setValue(c.Set);
        EXPECT_EQ(ZoomLabel()->text(), QString::number(c.Shown) + "%") << c.Set;
        EXPECT_EQ(viewer->ZoomPercent(), c.Shown) << c.Set;
    }

    QTest::mouseClick(ZoomLabel(), Qt::LeftButton);
    EXPECT_EQ(ZoomLabel()->text(), QStringLiteral("100%"));
    EXPECT_EQ(viewer->ZoomPercent(), 100);
    // Clicking the label resets the zoom but does not move the slider, so after a reset the slider
    // position no longer tells the current zoom; ZoomPercent() does.
    EXPECT_EQ(slider->value(), 200);
}

TEST_F(ViewerFixture, SaveAsWritesTheWholeDocumentEachTimeAndReportsAFailedWrite)
{
    QTemporaryDir dir;
    const QByteArray pdf = StudentTestKit::MakePdf(2);
    // The name carries folder parts so that the proposed file name checked below shows whether
    // they were dropped.
    viewer->Execute(pdf, QStringLiteral("../../etc/question.pdf"), true);

    const QString first = dir.filePath("first.pdf");
    const QString second = dir.filePath("second.pdf");
    // An answer has to be queued before the command that asks for it. One save goes through the
    // menu action and the other straight through the method, covering both routes.
    files.QueueFileName(first);
    SaveAs()->trigger();
    files.QueueFileName(second);
    viewer->actSaveAsExecute();
    ASSERT_EQ(files.Requests().size(), 2);
    const Seams::TFileRequest& rq = files.Requests().at(0);
    EXPECT_EQ(rq.Kind, Seams::fcSaveFile);
    EXPECT_EQ(rq.Title, QStringLiteral("Save Document As"));
    EXPECT_EQ(rq.DefaultSuffix, QStringLiteral("pdf"));
    EXPECT_TRUE(rq.PathMustExist);
    // Only the name part of what the server sent is proposed.
    EXPECT_EQ(rq.FileName, QStringLiteral("question.pdf"));
    // Comparing both files with all the bytes shows that the second save starts again from the
    // beginning and not from where the first one stopped.
    for (const QString& path : {first, second}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(f.readAll(), pdf);
    }

    // Cancelled: nothing written, nothing said.
    files.QueueCancel();
    viewer->actSaveAsExecute();
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // A folder that is not there: the system's reason follows the fixed text.
    files.QueueFileName(dir.filePath("missing/folder/q.pdf"));
    viewer->actSaveAsExecute();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.LastText().startsWith(QStringLiteral("Unable to save document.\r\n")));
    // A text longer than the fixed part proves that a reason was appended; its wording depends on
    // the system, so it is not compared.
    EXPECT_GT(boxes.LastText().size(), QStringLiteral("Unable to save document.\r\n").size());
    EXPECT_EQ(viewer->Document(), pdf);
}

TEST_F(ViewerFixture, ClosingFreesTheWindowAndTheOwnerFreesAnOpenOne)
{
    viewer->Execute(StudentTestKit::MakePdf(1), QStringLiteral("q.pdf"), false);
    viewer->findChild<QAction*>("actClose")->trigger();
    // The viewer may be gone already or merely closed and awaiting deletion. The null test comes
    // first so that IsOpen() is never called on a deleted object.
    EXPECT_TRUE(viewer.isNull() || !viewer->IsOpen());
    EXPECT_TRUE(StudentTestKit::WaitUntil([&] { return viewer.isNull(); }));

    // Allocated on the heap so the test can delete the owner while the viewer is still open.
    auto* owner2 = new QWidget;
    QPointer<TfrmDocumentViewer> open = new TfrmDocumentViewer(owner2);
    open->Execute(StudentTestKit::MakePdf(1), QStringLiteral("q.pdf"), false);
    // The viewer is a top-level window although it has a parent; the parent still owns it, as the
    // deletion below shows.
    EXPECT_TRUE(open->isWindow());
    delete owner2;
    EXPECT_TRUE(open.isNull());
}

// Made as small as it goes, the viewer keeps room for its zoom slider whole; the slider and
// the page are named; Tab runs from the page to the slider; Escape closes the viewer.
TEST_F(ViewerFixture, TheZoomSliderAlwaysShowsAndEscapeCloses)
{
    viewer->Execute(StudentTestKit::MakePdf(2), QStringLiteral("q.pdf"), true);
    ASSERT_TRUE(FormKeys::Ready(viewer));
    // Asks for less than the layout allows, so the sizes checked next come from the viewer's own
    // minimum.
    viewer->resize(100, 100);
    QTest::qWait(20);
    EXPECT_GE(viewer->width(), 300);
    EXPECT_GE(viewer->height(), 200);
    // The slider's position is relative to its direct parent, so it is mapped into viewer
    // coordinates before testing that it lies wholly inside.
    const QRect slider(Slider()->mapTo(viewer, QPoint(0, 0)), Slider()->size());
    EXPECT_TRUE(viewer->rect().contains(slider));
    EXPECT_GE(Slider()->width(), 100);
    EXPECT_TRUE(ZoomLabel()->isVisible());
    EXPECT_TRUE(FormKeys::Unnamed(viewer).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(viewer));

    viewer->findChild<QWidget*>("gtDocumentViewer1")->setFocus();
    EXPECT_EQ(FormKeys::Walk(viewer, 1), "tbarZoom");
    // The walk above left the focus on the slider, so one Right press moves it a single step, from
    // 100 to 101.
    FormKeys::Press(viewer, Qt::Key_Right);
    EXPECT_EQ(ZoomLabel()->text(), QStringLiteral("101%"));
    FormKeys::Press(viewer, Qt::Key_Escape);
    // Deletion follows the close through the event loop, hence a wait of up to 2000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.isNull(); }, 2000));
}

} // namespace
