// TdlgSelectPaymentMethod: asks how the event-creation fee is paid, with a coupon code or
// by credit card.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TDO_ClientConfig;
class TFormCommon;
class TRectangle;

// The answer of the payment-method dialog.
enum TPaymentMethod { pmStripe = 0, pmCouponCode = 1 };

class TdlgSelectPaymentMethod : public QDialog {
    Q_OBJECT
public:
    explicit TdlgSelectPaymentMethod(QWidget* owner = nullptr);
    ~TdlgSelectPaymentMethod() override;

    // Applies the branding and shows the dialog modally; true when a method was chosen
    // (PaymentMethod then tells which), false on Cancel or the window's close box.
    bool Execute(TDO_ClientConfig* config);
    TPaymentMethod PaymentMethod() const { return FPaymentMethod; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnCouponCodeClick();
    void btnPayByCreditCardClick();

    TFormCommon* FCommon = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    TPaymentMethod FPaymentMethod = pmStripe;

    QPushButton* btnCouponCode = nullptr;
    TRectangle* rectCouponCode = nullptr;
    QLabel* lblCouponCode = nullptr;
    QPushButton* btnPayByCreditCard = nullptr;
    QPushButton* btnCancel = nullptr;
};
