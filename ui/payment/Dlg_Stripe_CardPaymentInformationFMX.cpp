/*
 * Collects a billing address and card details, has an agent thread exchange them at Stripe for a
 * card token, and keeps the reply for the caller. Execute picks the Stripe tool that fits the
 * payment's processor and gives up before showing the dialog if there is none. Entries go into
 * FAddress and FCardNbr, with FUpdatingUI marking changes made by the program, and OK starts the
 * thread once both are valid. AgentTerminated keeps a good reply, stores the address in the
 * configuration and closes. Closing and destroying stop the thread and clear the card fields,
 * whereas the address stays readable.
 */
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "model/Data_ClientConfig.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"
#include "model/Payment_Stripe_Tools.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Controls.h"
#include "ui/kit/Form_Seams.h"
#include "ui/payment/Form_PaymentFields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

using PaymentFields::NewEdit;
using PaymentFields::NewList;

constexpr TAlphaColor kAmountStrip = 0xFF808080u;

// Takes the year from the local clock. The other parts are decoded only because the call delivers
// them all.
int CurrentYear()
{
    int y, mo, d, h, mi, s, ms;
    ZoltTime::DecodeDateTime(ZoltTime::NowLocal(), y, mo, d, h, mi, s, ms);
    return y;
}

} // namespace

// The lists are filled before their signals are connected, so building the form doesn't run the
// change handlers. The amount, the description and the stored address arrive later, in Execute.
TdlgStripe_CardPaymentInformation::TdlgStripe_CardPaymentInformation(QWidget* owner)
    : QDialog(owner),
      FAddress(std::make_unique<TquilPayment_Data_BillingAddress>()),
      FCardNbr(std::make_unique<TquilPayment_Stripe_Data_CardInformation>())
{
    // FormCreate
    FCommon = PaymentFields::BuildPaymentForm(this, QStringLiteral("dlgStripe_CardPaymentInformation"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, TFormCommon::kHeaderHeight + 14, 0, 12);
    root->setSpacing(8);

    rectAmount = new TRectangle(this, kAmountStrip);
    rectAmount->setObjectName(QStringLiteral("rectAmount"));
    rectAmount->setMinimumHeight(32);
    // The strip keeps its own height: spare height goes below the fields, which stay together.
    rectAmount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* amountLayout = new QHBoxLayout(rectAmount);
    amountLayout->setContentsMargins(16, 4, 16, 4);
    lblDescription2 = NewLabel(rectAmount, QStringLiteral("lblDescription2"), QString());
    lblAmountUSD = NewLabel(rectAmount, QStringLiteral("lblAmountUSD"), QString());
    SetLabelColor(lblDescription2, FormColors::White);
    SetLabelColor(lblAmountUSD, FormColors::White);
    amountLayout->addWidget(lblDescription2, 1);
    amountLayout->addWidget(lblAmountUSD, 0, Qt::AlignRight);
    root->addWidget(rectAmount);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 4, 20, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    // Counts the rows itself through the captured variable, so fields appear in the order of the
    // calls: the name is row 0, the state row 4 and the card number row 7. A field spans columns 1
    // and 2, because the expiration row further down splits that space between two lists.
    auto addRow = [&](const QString& labelName, const QString& text, QWidget* field) {
        QLabel* label = NewLabel(this, labelName, text);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, 1, 2);
        ++row;
    };
    txtCardName = NewEdit(this, QStringLiteral("txtCardName"));
    addRow(QStringLiteral("lblCardName"), QStringLiteral("Cardholder name*"), txtCardName);
    txtCardAddress1 = NewEdit(this, QStringLiteral("txtCardAddress1"));
    addRow(QStringLiteral("lblCardAddress1"), QStringLiteral("Address 1* (Street address / PO Box)"),
           txtCardAddress1);
    txtCardAddress2 = NewEdit(this, QStringLiteral("txtCardAddress2"));
    addRow(QStringLiteral("lblCardAddress2"), QStringLiteral("Address 2 (Apartment / Suite)"), txtCardAddress2);
    txtCardCity = NewEdit(this, QStringLiteral("txtCardCity"));
    addRow(QStringLiteral("lblCardCity"), QStringLiteral("City*"), txtCardCity);
    lstCardState = NewList(this, QStringLiteral("lstCardState"), PaymentFields::UsStateItems());
    addRow(QStringLiteral("lblCardState"), QStringLiteral("State / Province*"), lstCardState);
    txtCardZip = NewEdit(this, QStringLiteral("txtCardZip"));
    addRow(QStringLiteral("lblCardZip"), QStringLiteral("ZIP / Postcode*"), txtCardZip);
    txtCardEmail = NewEdit(this, QStringLiteral("txtCardEmail"));
    addRow(QStringLiteral("lblCardEmail"), QStringLiteral("Email* (for receipt)"), txtCardEmail);
    txtCardNumber = NewEdit(this, QStringLiteral("txtCardNumber"));
    addRow(QStringLiteral("lblCardNumber"), QStringLiteral("Credit Card Number*"), txtCardNumber);

    lstCardExpMonth = NewList(this, QStringLiteral("lstCardExpMonth"), PaymentFields::ExpMonthItems());
    lstCardExpYear = NewList(this, QStringLiteral("lstCardExpYear"), PaymentFields::ExpYearItems(CurrentYear()));
    QLabel* lblCardExp = NewLabel(this, QStringLiteral("lblCardExp"), QStringLiteral("Expiration* (mm/yyyy)"));
    lblCardExp->setBuddy(lstCardExpMonth);
    // Two lists beside one label: each says which part of the date it holds. A list is
    // announced by the label linked to it (on Linux by that alone), and a label links one
    // control: the year's label is not shown, the screen reader reads it.
    lstCardExpMonth->setAccessibleName(QStringLiteral("Expiration month (mm)"));
    lstCardExpYear->setAccessibleName(QStringLiteral("Expiration year (yyyy)"));
    auto* lblCardExpYear = NewLabel(this, QStringLiteral("lblCardExpYear"), lstCardExpYear->accessibleName());
    lblCardExpYear->setBuddy(lstCardExpYear);
    lblCardExpYear->setVisible(false);
    grid->addWidget(lblCardExp, row, 0);
    grid->addWidget(lstCardExpMonth, row, 1);
    grid->addWidget(lstCardExpYear, row, 2);
    // This row was laid out without addRow, so the counter has to be moved by hand; otherwise the
    // CVC would land on top of the expiration lists.
    ++row;
    txtCardCVC = NewEdit(this, QStringLiteral("txtCardCVC"));
    // Card security codes have three or four digits, so the edit accepts no more than four
    // characters.
    txtCardCVC->setMaxLength(4);
    QLabel* lblCardCVC = NewLabel(this, QStringLiteral("lblCardCVC"), QStringLiteral("CVC*"));
    lblCardCVC->setBuddy(txtCardCVC);
    grid->addWidget(lblCardCVC, row, 0);
    grid->addWidget(txtCardCVC, row, 1);
    // Equal stretch gives the month and the year list the same share of the width. The CVC takes
    // column 1 alone and is half as wide as the other edits.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    root->addLayout(grid);
    root->addStretch(1);

    btnCardTestBilling = PaymentFields::NewTestButton(this, QStringLiteral("btnCardTestBilling"));
    btnCardTestData = PaymentFields::NewTestButton(this, QStringLiteral("btnCardTestData"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 6, 20, 0);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Pay Now"));
    btnOK->setMinimumWidth(140);
    buttons->addWidget(btnCardTestBilling);
    buttons->addWidget(btnCardTestData);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    root->addLayout(buttons);
    // A focused auto-default button would answer Return in place of Pay Now, so the test buttons
    // give up that role.
    for (QPushButton* b : {btnCardTestBilling, btnCardTestData})
        b->setAutoDefault(false);
    btnOK->setDefault(true);   // Return pays once the address and card are complete

    SetTabChain({txtCardName, txtCardAddress1, txtCardAddress2, txtCardCity, lstCardState, txtCardZip,
                 txtCardEmail, txtCardNumber, lstCardExpMonth, lstCardExpYear, txtCardCVC, btnCancel, btnOK});
    // The callbacks look up FAddress and FCardNbr through this at each call, so they still reach
    // the right object after a test button has replaced it.
    PaymentFields::TrackEdit(this, txtCardName, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetName(t); });
    PaymentFields::TrackEdit(this, txtCardAddress1, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetAddress1(t); });
    PaymentFields::TrackEdit(this, txtCardAddress2, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetAddress2(t); });
    PaymentFields::TrackEdit(this, txtCardCity, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetCity(t); });
    PaymentFields::TrackEdit(this, txtCardZip, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetZip(t); });
    PaymentFields::TrackEdit(this, txtCardEmail, FUpdatingUI, FCommon,
                             [this](const QString& t) { FAddress->SetEMail(t); });
    PaymentFields::TrackEdit(this, txtCardNumber, FUpdatingUI, FCommon,
                             [this](const QString& t) { FCardNbr->SetNumber(t); });
    PaymentFields::TrackEdit(this, txtCardCVC, FUpdatingUI, FCommon,
                             [this](const QString& t) { FCardNbr->SetCVC(t); });
    connect(lstCardState, &QComboBox::currentIndexChanged, this, [this] { lstCardStateChange(); });
    connect(lstCardExpMonth, &QComboBox::currentIndexChanged, this, [this] { lstCardExpMonthChange(); });
    connect(lstCardExpYear, &QComboBox::currentIndexChanged, this, [this] { lstCardExpYearChange(); });
    // The open popup's view receives the keys in place of the combo box, so both are watched.
    lstCardState->installEventFilter(this);
    lstCardState->view()->installEventFilter(this);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCardTestBilling, &QPushButton::clicked, this, [this] { LoadTestBilling(); });
    connect(btnCardTestData, &QPushButton::clicked, this, [this] { LoadTestCard(); });

    FCommon->SetBusyInputs({txtCardName, txtCardAddress1, txtCardAddress2, txtCardCity, lstCardState, txtCardZip,
                            txtCardEmail, txtCardNumber, lstCardExpMonth, lstCardExpYear, txtCardCVC});
    FCommon->SetValidator([this] { return ValidateInput(); });
    SetBusy(false);
    resize(520, sizeHint().height());
}

// The child controls still exist while this body runs, so ClearCardData can reach them. It also
// covers a dialog that is destroyed without having been closed through done().
TdlgStripe_CardPaymentInformation::~TdlgStripe_CardPaymentInformation()
{
    // FormDestroy: a running thread is detached first; it works on its own copies.
    StopAgent();
    ClearCardData();
}

// Can still be read after the dialog has closed, because ClearCardData leaves the address alone.
QString TdlgStripe_CardPaymentInformation::Email() const
{
    return FAddress->EMail();
}

// Null requirements are tolerated but lead nowhere: the description is empty, the amount is 0 and
// the processor is ppNone, so no Stripe tool is made and the result is false without the dialog
// being shown. Both pointers are kept, not owned. A null config gives a blank address and skips
// the storing after success.
bool TdlgStripe_CardPaymentInformation::Execute(TDO_ClientConfig* config,
                                                const TquilPayment_Data_PaymentRequirements* requirements)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    FPaymentRequirements = requirements;

    // A reply or tool left from an earlier run must not count for this one; the return value at
    // the end is read from FCard.
    FCard.reset();
    FStripe.reset();

    const QString description = requirements ? requirements->ProductDescription() : QString();
    FCommon->lblDescription()->setText(description);
    lblDescription2->setText(description);
    lblAmountUSD->setText(PaymentFields::AmountUSD(requirements ? requirements->ProductAmount_inCents() : 0));
    QFont bold = lblAmountUSD->font();
    bold.setBold(true);
    lblAmountUSD->setFont(bold);
    rectAmount->SetFillColor(kAmountStrip);

    if (FClientConfig != nullptr)
        FAddress->Duplicate(FClientConfig->BillingAddress());
    else
        FAddress->Initialize();
    // The address is prefilled from the configuration, but the card starts empty on each run.
    FCardNbr->Initialize();

    // The years offered run from this year on.
    {
        // Emptying and refilling the list moves its current index, which without the guard would
        // run lstCardExpYearChange and store a year nobody chose. The refill on each run keeps a
        // dialog that lives past New Year from offering the old year.
        FUpdatingUI = true;
        lstCardExpYear->clear();
        lstCardExpYear->addItems(PaymentFields::ExpYearItems(CurrentYear()));
        FUpdatingUI = false;
    }

    // An exception while the tool is being made ends the same way as a processor without a tool:
    // FStripe is empty and the check below reports it.
    try {
        switch (requirements ? requirements->PaymentProcessor() : ppNone) {
        case ppStripeTest:
            FStripe = TquilPayment_StripeTool::CreateCorvantis_TEST();
            break;
        case ppStripeLive:
            FStripe = TquilPayment_StripeTool::CreateCorvantis_LIVE();
            break;
        default:
            break;
        }
    } catch (...) {
        FStripe.reset();   // no key pair in this installation
    }
    if (!FStripe) {
        FCommon->ShowError(QStringLiteral("Unable to proceed.\r\nPayment services unavailable"));
        return false;
    }

    AddressToUI();
    CardToUI();
    const int result = Seams::ExecDialog(this);
    // Success needs an accepted dialog, a kept reply and a token in it, since the token is what
    // the caller goes on with.
    return result == QDialog::Accepted && FCard && !FCard->Token().isEmpty();
}

// ---- filling the controls ---------------------------------------------------------------

void TdlgStripe_CardPaymentInformation::AddressToUI()
{
    // The guard is what lets an unmatched state survive: without it, a move of the list would run
    // lstCardStateChange and overwrite the stored value.
    FUpdatingUI = true;
    txtCardName->setText(FAddress->Name());
    txtCardAddress1->setText(FAddress->Address1());
    txtCardAddress2->setText(FAddress->Address2());
    txtCardCity->setText(FAddress->City());
    // A stored state that no item ends with leaves "-" shown; the address keeps its value.
    PaymentFields::SelectItemEndingWith(lstCardState, FAddress->State());
    txtCardZip->setText(FAddress->Zip());
    txtCardEmail->setText(FAddress->EMail());
    FUpdatingUI = false;
    FCommon->Revalidate();
}

void TdlgStripe_CardPaymentInformation::CardToUI()
{
    // Month and year are held as text and matched against whole items, so a stored value has to be
    // written the way the lists write it.
    FUpdatingUI = true;
    txtCardNumber->setText(FCardNbr->Number());
    PaymentFields::SelectItemEqualTo(lstCardExpMonth, FCardNbr->ExpMonth());
    PaymentFields::SelectItemEqualTo(lstCardExpYear, FCardNbr->ExpYear());
    txtCardCVC->setText(FCardNbr->CVC());
    FUpdatingUI = false;
    FCommon->Revalidate();
}

void TdlgStripe_CardPaymentInformation::LoadTestBilling()
{
    // The old address object is destroyed here, and the controls are refilled from the new one.
    FAddress = TquilPayment_Data_BillingAddress::CreateTest();
    AddressToUI();
}

void TdlgStripe_CardPaymentInformation::LoadTestCard()
{
    FCardNbr = TquilPayment_Stripe_Data_CardInformation::CreateTest_OK_Visa();
    CardToUI();
}

// ---- editing ----------------------------------------------------------------------------

void TdlgStripe_CardPaymentInformation::lstCardStateChange()
{
    if (FUpdatingUI)
        return;
    // Stores the code taken from the item's text. Unlike in the coupon dialog, a new state leaves
    // the zip as it is.
    FAddress->SetState(PaymentFields::StateCodeFromItem(lstCardState->currentText()));
    FCommon->Revalidate();
}

void TdlgStripe_CardPaymentInformation::lstCardStateKeyDown(const QString& typed)
{
    // A negative index means that no state fits the letter; the selection then stays.
    const int index = PaymentFields::IndexForTypedLetter(lstCardState, typed);
    if (index >= 0)
        lstCardState->setCurrentIndex(index);   // runs lstCardStateChange
}

void TdlgStripe_CardPaymentInformation::lstCardExpMonthChange()
{
    if (FUpdatingUI)
        return;
    // The item's text is stored, not its index, because CardToUI finds the item again by its text.
    FCardNbr->SetExpMonth(lstCardExpMonth->currentText());
    FCommon->Revalidate();
}

void TdlgStripe_CardPaymentInformation::lstCardExpYearChange()
{
    if (FUpdatingUI)
        return;
    FCardNbr->SetExpYear(lstCardExpYear->currentText());
    FCommon->Revalidate();
}

bool TdlgStripe_CardPaymentInformation::eventFilter(QObject* watched, QEvent* event)
{
    // Letters are swallowed here whether or not a state matches. Other events, for which
    // TypedLetter gives an empty string, go on to QDialog.
    if (watched == lstCardState || watched == lstCardState->view()) {
        const QString typed = PaymentFields::TypedLetter(event);
        if (!typed.isEmpty()) {
            lstCardStateKeyDown(typed);
            return true;   // the list's own search would cycle through the matches
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TdlgStripe_CardPaymentInformation::ValidateInput() const
{
    // Both parts have to pass, and the address is held to the US rules. The stored data is what is
    // tested, so handlers write their value first and revalidate afterwards.
    return FAddress->IsValid_forClient_US(true) && FCardNbr->IsValid();
}

void TdlgStripe_CardPaymentInformation::SetBusy(bool busy)
{
    FCommon->SetBusy(busy);
}

// ---- showing and closing ----------------------------------------------------------------

void TdlgStripe_CardPaymentInformation::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TdlgStripe_CardPaymentInformation::FormShow()
{
    // A name that is already filled in usually means that the address came from the configuration,
    // so typing starts at the card number. With no name it starts at the top.
    if (!txtCardName->text().isEmpty())
        txtCardNumber->setFocus();
    else
        txtCardName->setFocus();
}

// Accepting and rejecting both pass through here, so each way of closing stops a running thread
// and clears the card.
void TdlgStripe_CardPaymentInformation::done(int result)
{
    // Closing while the thread runs drops its late result.
    if (IsBusy()) {
        StopAgent();
        SetBusy(false);
    }
    QDialog::done(result);
    // Comes after the closing and doesn't affect the result: Execute judges by FCard, which isn't
    // touched here.
    ClearCardData();
}

// Empties the card in two places, the controls and FCardNbr. The guard keeps the two lists from
// writing their first item's text into the card while they are being reset, and Initialize then
// clears the object whatever the controls did.
void TdlgStripe_CardPaymentInformation::ClearCardData()
{
    FUpdatingUI = true;
    txtCardNumber->clear();
    txtCardCVC->clear();
    lstCardExpMonth->setCurrentIndex(0);
    lstCardExpYear->setCurrentIndex(0);
    FUpdatingUI = false;
    if (FCardNbr)
        FCardNbr->Initialize();
}

// Masks the card number and CVC in a message before it is shown, in case the reply repeats them.
// With the number 123456, "No. 12-34 56 refused" becomes "No. **** refused", while 1234567 is left
// alone as a different, longer number. It needs FCardNbr still filled, so it has to run before
// ClearCardData.
QString TdlgStripe_CardPaymentInformation::WithoutCardData(const QString& text) const
{
    QString out = text;
    // The number's digits, also where blanks, dashes or dots separate them.
    QString digits = FCardNbr->Number();
    // Blanks or dashes the user typed are dropped, so the pattern depends on the digits alone.
    digits.remove(QRegularExpression(QStringLiteral("\\D")));
    // A number of fewer than six digits is skipped, because so short a pattern could hit unrelated
    // figures in the message.
    if (digits.size() >= 6) {
        QStringList parts;
        for (const QChar c : digits)
            parts.append(QString(c));
        // Between two digits any run of blanks, dots or dashes may stand, or nothing. The
        // conditions at both ends refuse a match inside a longer row of digits.
        out.replace(QRegularExpression(QStringLiteral("(?<!\\d)") + parts.join(QStringLiteral("[\\s.\\-]*"))
                                       + QStringLiteral("(?!\\d)")),
                    QStringLiteral("****"));
    }
    // Comes after the number: replacing the CVC first could break up a number written in groups,
    // if one group equals the CVC, and the number pattern would then miss the rest. The CVC is
    // escaped because the edit accepts any characters, and an empty one is skipped because its
    // pattern would match between ordinary letters. With CVC 123, "code 123" becomes "code ***"
    // and 1234 stays.
    const QString cvc = FCardNbr->CVC();
    if (!cvc.isEmpty())
        out.replace(QRegularExpression(QStringLiteral("(?<!\\d)") + QRegularExpression::escape(cvc)
                                       + QStringLiteral("(?!\\d)")),
                    QStringLiteral("***"));
    return out;
}

// ---- the card thread --------------------------------------------------------------------

void TdlgStripe_CardPaymentInformation::btnOKClick()
{
    // Brings the button up to date before it is read, so a click with incomplete data ends here.
    FCommon->Revalidate();
    if (!btnOK->isEnabled())
        return;
    // A reply from an earlier attempt is dropped before the new one begins.
    FCard.reset();
    StartAgent();
}

void TdlgStripe_CardPaymentInformation::StartAgent()
{
    StopAgent();
    // Tested before the form turns busy: with no thread running, no callback would come to end
    // that state.
    if (!FStripe)
        return;
    SetBusy(true);
    // A result that arrives after a stop or a newer start is dropped.
    FAgent.Start(new TquilPayment_StripeTool_CreateCardThread(*FStripe, FAddress.get(), *FCardNbr),
                 std::function<void(TquilPayment_StripeTool_CreateCardThread*)>(
                     [this](TquilPayment_StripeTool_CreateCardThread* a) { AgentTerminated(a); }));
}

void TdlgStripe_CardPaymentInformation::StopAgent()
{
    FAgent.Stop();
}

// Of the four outcomes, three are failures: no reply at all, a reply that carries an error, and a
// reply with neither error nor token. They show a message and leave the dialog open with the card
// still filled in, since clearing happens in done(). Texts that come from the agent or the reply
// pass through WithoutCardData first.
void TdlgStripe_CardPaymentInformation::AgentTerminated(TquilPayment_StripeTool_CreateCardThread* agent)
{
    FCard.reset();
    const TquilPayment_Stripe_Data_CreateCardResponse* reply = agent->Card();
    if (reply == nullptr) {
        FCommon->ShowError(QStringLiteral("Unable to process transaction\r\n")
                           + WithoutCardData(agent->Stripe()->StatusText()));
    } else if (reply->Error() != nullptr) {
        FCommon->ShowError(QStringLiteral("Something went wrong:\r\n") + WithoutCardData(reply->Error()->AMessage()));
    } else if (!reply->Token().isEmpty()) {
        // Copied, so that the reply doesn't depend on the agent's lifetime, and set before done(),
        // because Execute checks its token afterwards.
        FCard = std::make_unique<TquilPayment_Stripe_Data_CreateCardResponse>(*reply);
        if (FClientConfig != nullptr) {
            // The address alone goes into the configuration, not the card, and it is copied before
            // the change is announced so that the saved file has the new values.
            FClientConfig->BillingAddress()->Duplicate(FAddress.get());
            FClientConfig->Trigger_OnChanged();   // saves the configuration file
        }
        // The busy state is lifted before closing, and the return below skips the shared ending
        // for failures.
        SetBusy(false);
        done(QDialog::Accepted);
        return;
    } else {
        FCommon->ShowError(QStringLiteral("Something went wrong:\r\nUnable to verify card"));
    }
    // Reached by the failures only; it makes the form usable again for another attempt.
    SetBusy(false);
}
