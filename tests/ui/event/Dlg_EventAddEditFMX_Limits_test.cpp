// The event dialog and the size of what it sends: a question document larger than any
// create or update request may carry back is refused before the payment is asked for and
// before anything goes out, in words that say why.
#include "support/EventDialogKit.h"

#include "model/Agent_Client.h"
#include "ui/event/Dlg_EventAddEditFMX.h"
#include "ui/event/Form_EventDialogBase.h"
#include "ui/kit/Form_Common.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace EventDialogKit;

namespace {

class EventDialogLimits : public TDialogFixture<TdlgEventAddEdit> {
protected:
    bool Run(const TDO_Event* event, std::function<void(TdlgEventAddEdit*)> handler)
    {
        return RunDialog(handler, event);
    }

    // A question file one byte over the largest the requests carry (sparse: no disk used).
    QString HugePdf()
    {
        const QString path = FTemp.filePath(QStringLiteral("huge.pdf"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        EXPECT_TRUE(f.resize(TAgent_Client_Event::kMaxQuestionDocumentBytes + 1));
        return path;
    }
};

} // namespace

TEST_F(EventDialogLimits, AQuestionDocumentNoReplyCouldCarryIsRefusedBeforeThePayment)
{
    const QString huge = HugePdf();
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "update");
        FBoxes.Clear();
        FServer.Http().ClearRequests();
        std::unique_ptr<TDO_Event> event = create ? nullptr : StoredEvent();
        const int dialogsBefore = int(FDialogs.Shown().size());
        const bool ok = Run(event.get(), [&](TdlgEventAddEdit* d) {
            ASSERT_TRUE(SpinUntil([d] { return !d->IsBusy(); }));
            if (create) {
                Type(d, "txtName", QStringLiteral("Torts Final"));
                Type(d, "txtPassword", QStringLiteral("Secret-1"));
                FClipboard.SetText(QStringLiteral("s1"));
                d->StudentPanel()->actStudent_Import_Unstructured_Paste_GeneratePasswords->trigger();
            }
            FFiles.QueueFileName(huge);
            Click(d, "btnResourceFilename");
            Click(d, "btnOK");
            EXPECT_TRUE(d->isVisible());
            EXPECT_FALSE(d->IsBusy());
            Click(d, "btnCancel");
        });
        EXPECT_FALSE(ok);
        ASSERT_EQ(FBoxes.Shown().size(), 1);
        EXPECT_EQ(FBoxes.Shown()[0].Kind, Seams::bkError);
        EXPECT_EQ(FBoxes.Shown()[0].Text,
                  (create ? QStringLiteral("Unable to create event.\r\n") : QStringLiteral("Unable to update event.\r\n"))
                      + EventDialogTexts::DocumentTooLarge(TAgent_Client_Event::kMaxQuestionDocumentBytes + 1));
        // No payment dialog, nothing sent but the fee fetch of a create.
        EXPECT_EQ(int(FDialogs.Shown().size()), dialogsBefore + 1);
        for (const FakeRequest& rq : FServer.Http().Requests())
            EXPECT_EQ(rq.Method, "GET") << rq.Path.toStdString();
    }
    EXPECT_EQ(EventDialogTexts::DocumentTooLarge(TAgent_Client_Event::kMaxQuestionDocumentBytes + 1),
              QStringLiteral("The question document is too large to send (161 MB; at most 160 MB, as the server "
                             "sends the event back with it). Nothing was sent."));
}
