// The payment-method dialog: each choice closes it with OK and its method; Cancel, Escape
// and the window's close box give no method.
#include "ui/payment/Dlg_SelectPaymentMethodFMX.h"

#include "model/Data_ClientConfig.h"
#include "support/FormKeys.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(SelectPaymentMethod, EachWayOfClosingGivesItsAnswer)
{
    // Method counts only where Result is true. The value in the three refused rows is a filler
    // that the loop does not compare.
    struct Case {
        const char* What;
        std::function<void(QDialog*)> Close;
        bool Result;
        TPaymentMethod Method;
    };
    // Builds a closing action from a button's name. The inner lambda copies the pointer, which
    // stays valid because the names passed in are string literals.
    auto click = [](const char* name) {
        return [name](QDialog* d) {
            QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        };
    };
    const Case cases[] = {
        {"coupon", click("btnCouponCode"), true, pmCouponCode},
        {"card", click("btnPayByCreditCard"), true, pmStripe},
        {"cancel", click("btnCancel"), false, pmStripe},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, pmStripe},
        {"close box", [](QDialog* d) { d->close(); }, false, pmStripe},
    };
    TDO_ClientConfig config;
    config.Brand()->SetLabel_Text(QStringLiteral("Hill College"));
    for (const Case& c : cases) {
        Seams::TTestDialogs dialogs;
        // Starts as true, so the check after Execute also fails if the handler never ran.
        bool stillOpen = true;
        QString brand;
        dialogs.Queue([&](QDialog* d) {
            brand = d->findChild<QLabel*>(QStringLiteral("lblBrand"))->text();
            EXPECT_TRUE(d->findChild<TRectangle*>(QStringLiteral("rectBrand"))->isVisible());
            c.Close(d);
            // Read inside the handler, right after the closing action, because Execute returning
            // would hide whether the action itself had closed the dialog.
            stillOpen = d->isVisible();
        });
        TdlgSelectPaymentMethod dialog;
        const bool result = dialog.Execute(&config);
        EXPECT_EQ(result, c.Result) << c.What;
        EXPECT_FALSE(stillOpen) << c.What;
        if (c.Result) {
            EXPECT_EQ(dialog.PaymentMethod(), c.Method) << c.What;
        }
        EXPECT_EQ(brand, QStringLiteral("Hill College"));
    }
}

// Return takes the coupon (the first choice, focused at the start) or whichever button has
// the focus; Tab runs top to bottom; every button is named.
TEST(SelectPaymentMethod, ReturnPressesTheFocusedChoiceAndTabRunsTopToBottom)
{
    TDO_ClientConfig config;
    // The number of Tab presses picks the button: 0 stays on the coupon, 1 reaches the card and 2
    // reaches Cancel. This is why tabs < 2 below means that a method was chosen.
    for (const int tabs : {0, 1, 2}) {
        SCOPED_TRACE(tabs);
        Seams::TTestDialogs dialogs;
        dialogs.Queue([&](QDialog* d) {
            ASSERT_TRUE(FormKeys::Ready(d));
            EXPECT_EQ(FormKeys::FocusedName(d), "btnCouponCode");
            EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
            const char* const names[] = {"btnPayByCreditCard", "btnCancel"};
            // Walks one step at a time, so that a wrong stop is reported where it occurs. With 0
            // tabs the loop is skipped and Return meets the button focused at the start.
            for (int i = 0; i < tabs; ++i)
                EXPECT_EQ(FormKeys::Walk(d, 1), names[i]);
            FormKeys::Press(d, Qt::Key_Return);
            EXPECT_FALSE(d->isVisible());
        });
        TdlgSelectPaymentMethod dialog;
        const bool chosen = dialog.Execute(&config);
        EXPECT_EQ(chosen, tabs < 2);
        if (tabs < 2) {
            EXPECT_EQ(dialog.PaymentMethod(), tabs == 0 ? pmCouponCode : pmStripe);
        }
    }
}
