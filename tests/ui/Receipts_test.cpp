// What the two receipts, the event-creation receipt and the upload receipt, share on screen.
// They belong to two features (event/ and student/), so the test stands where all forms meet.
#include "ui/event/Dlg_PaymentReceipt_EventCreateFMX.h"
#include "ui/student/Dlg_PaymentReceipt_UploadFileFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_Event.h"
#include "model/Data_UploadedFile.h"
#include "model/Payment_Data.h"
#include "support/FormKeys.h"
#include "support/StudentTestKit.h"
#include "ui/kit/Form_Seams.h"

#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ReceiptFixture : ::testing::Test, StudentTestKit::TUploadReceiptScene {};

} // namespace

// The two receipts lay out their field labels alike: one left-aligned column at the same
// place, in the same weight.
TEST_F(ReceiptFixture, BothReceiptsAlignTheirLabelsAlike)
{
    struct TColumn {
        QList<int> Lefts;
        QList<bool> Bold;
    };
    auto column = [](QDialog* d, std::initializer_list<const char*> names) {
        TColumn c;
        for (const char* name : names) {
            auto* label = d->findChild<QLabel*>(QString::fromLatin1(name));
            EXPECT_NE(label, nullptr) << name;
            if (label == nullptr)
                continue;
            const QRect text = label->contentsRect();
            const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
            // The text's left edge in the dialog: a left-aligned label draws it at its own left.
            const bool right = (label->alignment() & Qt::AlignRight) != 0;
            c.Lefts.append(label->mapTo(d, QPoint(right ? text.right() - textWidth : text.left(), 0)).x());
            c.Bold.append(label->font().bold());
        }
        return c;
    };
    TColumn uploadColumn, created;
    TdlgPaymentReceipt_UploadFile dlg(nullptr);
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        uploadColumn = column(d, {"lblEventName", "lblEventID", "lblExamineeID", "lblFileInfo", "lblServerUTC"});
        d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
        d->accept();
    });
    dlg.Execute(&config, &event, &upload, configFolder);

    TDO_ClientConfig::SetConfigFolderForRun(temp.path());
    TdlgPaymentReceipt_EventCreate receipt(nullptr);
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        created = column(d, {"lblEventName", "lblEventID", "lvlEventPassword", "lblEventAccommPIN"});
        d->findChild<QCheckBox*>("cbxOK")->setChecked(true);
        d->accept();
    });
    receipt.Execute(&config, &event);
    TDO_ClientConfig::SetConfigFolderForRun(QString());

    ASSERT_EQ(uploadColumn.Lefts.size(), 5);
    ASSERT_EQ(created.Lefts.size(), 4);
    for (int left : uploadColumn.Lefts + created.Lefts)
        EXPECT_EQ(left, created.Lefts[0]);
    for (bool bold : uploadColumn.Bold + created.Bold)
        EXPECT_EQ(bold, created.Bold[0]);
}
