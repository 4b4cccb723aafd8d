// TdlgStripe_CardPaymentInformation: collects the billing address and the card, turns the
// card into a card token at the card provider on a worker thread, keeps the billing
// address in the client configuration (which saves its file) and hands the token and the
// billing e-mail back. The card itself is charged later by the event server.
//
// The card number and verification code exist only in this dialog and in the thread's
// copy: they are never logged, stored or shown in a message, and they are cleared the
// moment the dialog closes.
#pragma once

#include "ui/kit/Form_Agent.h"

#include <QDialog>
#include <QString>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDO_ClientConfig;
class TFormCommon;
class TRectangle;
class TquilPayment_Data_BillingAddress;
class TquilPayment_Data_PaymentRequirements;
class TquilPayment_StripeTool;
class TquilPayment_StripeTool_CreateCardThread;
class TquilPayment_Stripe_Data_CardInformation;
class TquilPayment_Stripe_Data_CreateCardResponse;

class TdlgStripe_CardPaymentInformation : public QDialog {
    Q_OBJECT
public:
    explicit TdlgStripe_CardPaymentInformation(QWidget* owner = nullptr);
    ~TdlgStripe_CardPaymentInformation() override;

    // Shows the dialog for the payment described by requirements (processor, amount,
    // description); true only when a card token was obtained (the dialog then closes by
    // itself). A processor without a key pair (ppNone) shows "Unable to proceed.\r\n
    // Payment services unavailable" instead of the dialog and gives false. Both arguments
    // are borrowed for the run.
    bool Execute(TDO_ClientConfig* config, const TquilPayment_Data_PaymentRequirements* requirements);

    // The provider's token reply once obtained (Card()->Token() is the token), else nullptr.
    const TquilPayment_Stripe_Data_CreateCardResponse* Card() const { return FCard.get(); }
    // The billing e-mail address: the receipt e-mail of the event request.
    QString Email() const;
    const TquilPayment_Data_BillingAddress* Address() const { return FAddress.get(); }
    const TquilPayment_Stripe_Data_CardInformation* CardNbr() const { return FCardNbr.get(); }
    bool UpdatingUI() const { return FUpdatingUI; }
    bool IsBusy() const { return FAgent.IsBusy(); }

    // Developer aids behind the hidden test buttons: the fixture address and card.
    void LoadTestBilling();
    void LoadTestCard();

protected:
    void showEvent(QShowEvent* event) override;
    // Every way of closing passes here: the card data is cleared.
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void btnOKClick();
    void lstCardStateChange();
    void lstCardStateKeyDown(const QString& typed);
    void lstCardExpMonthChange();
    void lstCardExpYearChange();
    void AddressToUI();
    void CardToUI();
    bool ValidateInput() const;
    void SetBusy(bool busy);
    void StartAgent();
    void StopAgent();
    void AgentTerminated(TquilPayment_StripeTool_CreateCardThread* agent);
    void ClearCardData();
    // A provider or failure text with any trace of the card number or code taken out.
    QString WithoutCardData(const QString& text) const;

    TFormCommon* FCommon = nullptr;
    TDO_ClientConfig* FClientConfig = nullptr;
    const TquilPayment_Data_PaymentRequirements* FPaymentRequirements = nullptr;
    TFormAgent FAgent{this};
    std::unique_ptr<TquilPayment_StripeTool> FStripe;
    std::unique_ptr<TquilPayment_Data_BillingAddress> FAddress;
    std::unique_ptr<TquilPayment_Stripe_Data_CardInformation> FCardNbr;
    std::unique_ptr<TquilPayment_Stripe_Data_CreateCardResponse> FCard;
    bool FUpdatingUI = false;

    TRectangle* rectAmount = nullptr;
    QLabel* lblDescription2 = nullptr;
    QLabel* lblAmountUSD = nullptr;
    QLineEdit* txtCardName = nullptr;
    QLineEdit* txtCardAddress1 = nullptr;
    QLineEdit* txtCardAddress2 = nullptr;
    QLineEdit* txtCardCity = nullptr;
    QComboBox* lstCardState = nullptr;
    QLineEdit* txtCardZip = nullptr;
    QLineEdit* txtCardEmail = nullptr;
    QLineEdit* txtCardNumber = nullptr;
    QComboBox* lstCardExpMonth = nullptr;
    QComboBox* lstCardExpYear = nullptr;
    QLineEdit* txtCardCVC = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCardTestBilling = nullptr;
    QPushButton* btnCardTestData = nullptr;
};
