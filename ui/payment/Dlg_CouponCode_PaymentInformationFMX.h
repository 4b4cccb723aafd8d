// TdlgCouponCode_PaymentInformation: pays the event-creation fee with a coupon code. It
// collects the redeeming institution and the code, asks the coupon server for a
// transaction, keeps the transaction, stores the redeemer in the client configuration
// (which saves its file) and closes. The coupon server alone decides whether a code is
// good; the dialog only checks that every field is filled.
#pragma once

#include "ui/kit/Form_Agent.h"

#include <QDialog>
#include <QString>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAgent_Client_Coupon;
class TDO_ClientConfig;
class TDO_CouponCode;
class TDO_Coupon_Redeemer;
class TDO_Coupon_Transaction;
class TFormCommon;
class TRectangle;

class TdlgCouponCode_PaymentInformation : public QDialog {
    Q_OBJECT
public:
    explicit TdlgCouponCode_PaymentInformation(QWidget* owner = nullptr);
    ~TdlgCouponCode_PaymentInformation() override;

    // Shows the dialog for what is being paid (paymentDescription, shown in the header and
    // whole, wrapped, in the strip below it);
    // true only when a transaction with a token was obtained (the dialog then closes by
    // itself). config is borrowed for the run.
    bool Execute(TDO_ClientConfig* config, const QString& paymentDescription);

    // The transaction once obtained, else nullptr.
    const TDO_Coupon_Transaction* Transaction() const { return FTransaction.get(); }
    TDO_ClientConfig* ClientConfig() const { return FClientConfig; }
    QString PaymentDescription() const { return FPaymentDescription; }
    const TDO_Coupon_Redeemer* Redeemer() const { return FRedeemer.get(); }
    const TDO_CouponCode* CouponCode() const { return FCouponCode.get(); }
    bool UpdatingUI() const { return FUpdatingUI; }
    bool IsBusy() const { return FAgent.IsBusy(); }

    // Developer aids behind the hidden test buttons.
    void LoadTestRedeemer();
    void LoadTestCouponCode();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void txtCouponCodeExit();
    void lstInstitutionKindChange();
    void lstCountryChange();
    void lstStateChange();
    void lstStateKeyDown(const QString& typed);
    void RedeemerToUI();
    void CouponCodeToUI();
    void ShowStateControls(bool usStates);
    bool ValidateInput() const;
    void SetBusy(bool busy);
    void btnOKClick();
    void StartAgent();
    void StopAgent();
    void AgentTerminated(TAgent_Client_Coupon* agent);

    TFormCommon* FCommon = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    QString FPaymentDescription;
    std::unique_ptr<TDO_Coupon_Redeemer> FRedeemer;
    std::unique_ptr<TDO_CouponCode> FCouponCode;
    std::unique_ptr<TDO_Coupon_Transaction> FTransaction;
    TFormAgent FAgent{this};
    bool FUpdatingUI = false;

    // What is being paid for, whole: the header may have to cut it.
    TRectangle* rectDescription = nullptr;
    QLabel* lblDescription2 = nullptr;
    TRectangle* rectCouponCode = nullptr;
    QLabel* lblCouponCode = nullptr;
    QLineEdit* txtCouponCode = nullptr;
    QLineEdit* txtInstitutionName = nullptr;
    QComboBox* lstInstitutionKind = nullptr;
    QComboBox* lstCountry = nullptr;
    QComboBox* lstState = nullptr;
    QLineEdit* txtState = nullptr;
    QLabel* lblState = nullptr;
    QLineEdit* txtZip = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnTestRedeemer = nullptr;
    QPushButton* btnTestCouponCode = nullptr;
};
