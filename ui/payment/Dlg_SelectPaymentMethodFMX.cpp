/*
 * Offers two ways to pay and records the one that is clicked. Each choice button stores its method
 * in FPaymentMethod and then accepts, while Cancel rejects and leaves the field alone.
 * PaymentMethod therefore has meaning only after Execute returned true: before a first choice it
 * reads pmStripe, and after a later Cancel it still holds the previous answer.
 */
#include "ui/payment/Dlg_SelectPaymentMethodFMX.h"

#include "model/Data_ClientConfig.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TdlgSelectPaymentMethod::TdlgSelectPaymentMethod(QWidget* owner) : QDialog(owner)
{
    // FormCreate
    setObjectName(QStringLiteral("dlgSelectPaymentMethod"));
    setWindowTitle(QStringLiteral("Payment Method"));
    FCommon = new TFormCommon(this);   // background $FFF0F0F0
    FCommon->BuildHeader(QString());

    auto* root = new QVBoxLayout(this);
    // The top margin includes the header's height, so the buttons start below it.
    root->setContentsMargins(32, TFormCommon::kHeaderHeight + 28, 32, 20);
    root->setSpacing(14);

    btnCouponCode = new QPushButton(QStringLiteral("Redeem Coupon Code"), this);
    btnCouponCode->setObjectName(QStringLiteral("btnCouponCode"));
    btnCouponCode->setMinimumHeight(40);
    lblCouponCode = NewLabel(btnCouponCode, QStringLiteral("lblCouponCode"), QStringLiteral("Redeem Coupon"),
                             Qt::PlainText, 14);
    rectCouponCode = AddButtonFace(btnCouponCode, 0xFF228B22u, QStringLiteral("rectCouponCode"), lblCouponCode);
    root->addWidget(btnCouponCode);

    btnPayByCreditCard = new QPushButton(QStringLiteral("Use Credit Card"), this);
    btnPayByCreditCard->setObjectName(QStringLiteral("btnPayByCreditCard"));
    btnPayByCreditCard->setMinimumHeight(40);
    root->addWidget(btnPayByCreditCard);

    root->addStretch(1);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    root->addWidget(btnCancel, 0, Qt::AlignRight);
    // Return takes the coupon, the dialog's first choice, unless another button has the focus.
    btnCouponCode->setDefault(true);
    SetTabChain({btnCouponCode, btnPayByCreditCard, btnCancel});

    connect(btnCouponCode, &QPushButton::clicked, this, [this] { btnCouponCodeClick(); });
    connect(btnPayByCreditCard, &QPushButton::clicked, this, [this] { btnPayByCreditCardClick(); });
    // The cancel key (Escape) and the window's close box reject as well.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(400, sizeHint().height());
}

TdlgSelectPaymentMethod::~TdlgSelectPaymentMethod() = default;

// The configuration is used here for the branding; the pointer is kept, not owned, and the choice
// isn't written to it.
bool TdlgSelectPaymentMethod::Execute(TDO_ClientConfig* config)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    return Seams::ExecDialog(this) == QDialog::Accepted;
}

void TdlgSelectPaymentMethod::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set at each showing, so a dialog used again starts at the coupon button and not where the
    // focus was last.
    btnCouponCode->setFocus();
}

void TdlgSelectPaymentMethod::btnCouponCodeClick()
{
    // Stored before accept(), so the answer is in place when Execute returns to its caller.
    FPaymentMethod = pmCouponCode;
    accept();
}

void TdlgSelectPaymentMethod::btnPayByCreditCardClick()
{
    FPaymentMethod = pmStripe;
    accept();
}
