/*
 * Runs a modal form that turns a coupon code and an institution's details into a coupon
 * transaction. What the user enters goes straight into FRedeemer and FCouponCode, and a
 * revalidation through FCommon then decides whether the OK button may start the agent. Changes the
 * program itself makes to the controls are bracketed by FUpdatingUI, so that the change handlers
 * don't take them for user input. Execute resets the state, fills the controls and waits in the
 * dialog; AgentTerminated stores the transaction and closes with Accepted. Starting, closing and
 * destroying each stop a running agent first, because its callback points back into this dialog.
 */
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"

#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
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
#include <QVBoxLayout>

namespace {

using PaymentFields::NewEdit;
using PaymentFields::NewList;

constexpr TAlphaColor kDescriptionStrip = 0xFF808080u;   // the card dialog's amount strip

// Compared without regard to case with the chosen list item and with the stored country. A match
// is what brings up the list of states, so this text has to agree with the item that CountryItems
// supplies.
const QString kUnitedStates = QStringLiteral("United States");

// The "-" sits at index 0, and lstInstitutionKindChange relies on that when it reads index 0 or
// less as no choice. The loop walks the enum by number, both ends included, so a kind is offered
// only if its value lies between ikLawSchool and ikUnspecified, and a gap in the numbering would
// produce an item too.
QStringList InstitutionKindItems()
{
    QStringList items{QStringLiteral("-")};
    for (int k = TDO_Coupon_Redeemer::ikLawSchool; k <= TDO_Coupon_Redeemer::ikUnspecified; ++k)
        items.append(TDO_Coupon_Redeemer::InstitutionKind_ToString(TDO_Coupon_Redeemer::TInstitutionKind(k)));
    return items;
}

} // namespace

// The data objects exist before the body runs, since the lambdas connected below write to them.
// Signals are connected after the lists have been filled and the first state control chosen, so
// building the form doesn't run the change handlers. The fields get their real contents in
// Execute.
TdlgCouponCode_PaymentInformation::TdlgCouponCode_PaymentInformation(QWidget* owner)
    : QDialog(owner),
      FRedeemer(std::make_unique<TDO_Coupon_Redeemer>()),
      FCouponCode(std::make_unique<TDO_CouponCode>())
{
    // FormCreate
    FCommon = PaymentFields::BuildPaymentForm(this, QStringLiteral("dlgCouponCode_PaymentInformation"));

    auto* root = new QVBoxLayout(this);
    // The top margin adds 16 to the header's height, so the first strip starts below the header
    // and not underneath it.
    root->setContentsMargins(20, TFormCommon::kHeaderHeight + 16, 20, 12);
    root->setSpacing(8);

    // The description strip, as the card dialog shows it above its fields; the text wraps,
    // so the whole of it is always in the dialog.
    rectDescription = new TRectangle(this, kDescriptionStrip);
    rectDescription->setObjectName(QStringLiteral("rectDescription"));
    rectDescription->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* descriptionLayout = new QHBoxLayout(rectDescription);
    descriptionLayout->setContentsMargins(10, 4, 10, 4);
    lblDescription2 = NewLabel(rectDescription, QStringLiteral("lblDescription2"), QString());
    lblDescription2->setWordWrap(true);
    SetLabelColor(lblDescription2, FormColors::White);
    descriptionLayout->addWidget(lblDescription2, 1);
    root->addWidget(rectDescription);

    rectCouponCode = new TRectangle(this, FormColors::PaymentOKEnabled);
    rectCouponCode->setObjectName(QStringLiteral("rectCouponCode"));
    auto* codeLayout = new QHBoxLayout(rectCouponCode);
    codeLayout->setContentsMargins(10, 4, 10, 4);
    lblCouponCode = NewLabel(rectCouponCode, QStringLiteral("lblCouponCode"), QStringLiteral("Coupon Code"));
    SetLabelColor(lblCouponCode, FormColors::White);
    codeLayout->addWidget(lblCouponCode, 0, Qt::AlignCenter);
    root->addWidget(rectCouponCode);
    txtCouponCode = NewEdit(this, QStringLiteral("txtCouponCode"));
    // The label sits in its green strip, not beside the edit: the edit carries its words.
    lblCouponCode->setBuddy(txtCouponCode);
    txtCouponCode->setAccessibleName(lblCouponCode->text());
    txtCouponCode->setAlignment(Qt::AlignCenter);
    QFont codeFont = txtCouponCode->font();
    codeFont.setPointSize(16);
    txtCouponCode->setFont(codeFont);
    root->addWidget(txtCouponCode);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    txtInstitutionName = NewEdit(this, QStringLiteral("txtInstitutionName"));
    lstInstitutionKind = NewList(this, QStringLiteral("lstInstitutionKind"), InstitutionKindItems());
    lstCountry = NewList(this, QStringLiteral("lstCountry"), PaymentFields::CountryItems());
    lstState = NewList(this, QStringLiteral("lstState"), PaymentFields::UsStateItems());
    txtState = NewEdit(this, QStringLiteral("txtState"));
    txtZip = NewEdit(this, QStringLiteral("txtZip"));
    // Puts a label and its field side by side and makes the field the label's buddy. The label is
    // returned because the state row needs it again: its buddy changes with the country.
    auto addRow = [&](int row, const QString& labelName, const QString& text, QWidget* field) {
        QLabel* label = NewLabel(this, labelName, text);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        return label;
    };
    addRow(0, QStringLiteral("lblInstitutionName"), QStringLiteral("Institution name*"), txtInstitutionName);
    addRow(1, QStringLiteral("lblInstitutionKind"), QStringLiteral("Institution type*"), lstInstitutionKind);
    addRow(2, QStringLiteral("lblCountry"), QStringLiteral("Country*"), lstCountry);
    // The list and the box share one place; the label names whichever is shown.
    lblState = addRow(3, QStringLiteral("lblState"), QStringLiteral("State / Province*"), lstState);
    // Both state controls occupy cell (3, 1). A grid layout ignores hidden widgets, so the row
    // looks right as long as exactly one of the two is visible, which ShowStateControls sees to.
    grid->addWidget(txtState, 3, 1);
    txtState->setAccessibleName(lblState->text());
    addRow(4, QStringLiteral("lblZip"), QStringLiteral("ZIP / Postcode*"), txtZip);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    // Before any country is chosen the state list is the one shown.
    ShowStateControls(true);

    btnTestRedeemer = PaymentFields::NewTestButton(this, QStringLiteral("btnTestRedeemer"));
    btnTestCouponCode = PaymentFields::NewTestButton(this, QStringLiteral("btnTestCouponCode"));

    root->addStretch(1);
    auto* buttons = new QHBoxLayout;
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK = FCommon->BuildPrimaryButton(this, QStringLiteral("Redeem"));
    btnOK->setMinimumWidth(140);
    buttons->addWidget(btnTestRedeemer);
    buttons->addWidget(btnTestCouponCode);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    root->addLayout(buttons);
    // Push buttons in a QDialog are auto-default, so one that has the focus would answer Return.
    // Taking the test buttons out keeps Return from filling in test data.
    for (QPushButton* b : {btnTestRedeemer, btnTestCouponCode})
        b->setAutoDefault(false);
    btnOK->setDefault(true);   // Return redeems once every field is filled

    // Both state controls are in the chain; Qt passes over the hidden one when Tab is pressed. The
    // test buttons are left out.
    SetTabChain({txtCouponCode, txtInstitutionName, lstInstitutionKind, lstCountry, lstState, txtState,
                 txtZip, btnCancel, btnOK});
    PaymentFields::TrackEdit(this, txtCouponCode, FUpdatingUI, FCommon,
                             [this](const QString& t) { FCouponCode->SetCode(t); });
    PaymentFields::TrackEdit(this, txtInstitutionName, FUpdatingUI, FCommon,
                             [this](const QString& t) { FRedeemer->SetInstitutionName(t); });
    PaymentFields::TrackEdit(this, txtState, FUpdatingUI, FCommon,
                             [this](const QString& t) { FRedeemer->SetState(t); });
    PaymentFields::TrackEdit(this, txtZip, FUpdatingUI, FCommon,
                             [this](const QString& t) { FRedeemer->SetZip(t); });
    // The signal comes on Return or when the edit loses the focus. Reformatting waits until then,
    // since replacing the text at each keystroke would move the cursor while the user types.
    connect(txtCouponCode, &QLineEdit::editingFinished, this, [this] { txtCouponCodeExit(); });
    connect(lstInstitutionKind, &QComboBox::currentIndexChanged, this, [this] { lstInstitutionKindChange(); });
    connect(lstCountry, &QComboBox::currentIndexChanged, this, [this] { lstCountryChange(); });
    connect(lstState, &QComboBox::currentIndexChanged, this, [this] { lstStateChange(); });
    // Key presses go to the combo box while its list is closed and to the view while it is open,
    // so the filter has to sit on both.
    lstState->installEventFilter(this);
    lstState->view()->installEventFilter(this);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTestRedeemer, &QPushButton::clicked, this, [this] { LoadTestRedeemer(); });
    connect(btnTestCouponCode, &QPushButton::clicked, this, [this] { LoadTestCouponCode(); });

    FCommon->SetBusyInputs({txtInstitutionName, lstInstitutionKind, lstCountry, lstState, txtState, txtZip,
                            txtCouponCode});
    // FCommon reaches the dialog's own check through this callback. It has to be in place before
    // the first Revalidate that Execute causes.
    FCommon->SetValidator([this] { return ValidateInput(); });
    SetBusy(false);
    resize(480, sizeHint().height());
}

// The agent's callback captures this, so a result delivered after destruction would reach a dead
// object.
TdlgCouponCode_PaymentInformation::~TdlgCouponCode_PaymentInformation()
{
    // FormDestroy: the running agent is detached first.
    StopAgent();
}

// Can be run again on the same dialog: clearing FTransaction keeps a result of an earlier run from
// counting for this one. The form works on a duplicate of the stored redeemer, so Cancel leaves
// the configuration as it was. A null config is allowed; the redeemer then starts blank and
// nothing is stored after success.
bool TdlgCouponCode_PaymentInformation::Execute(TDO_ClientConfig* config, const QString& paymentDescription)
{
    FClientConfig = config;
    FCommon->ApplyBranding(FClientConfig);
    FPaymentDescription = paymentDescription;
    FCommon->lblDescription()->setText(FPaymentDescription);
    lblDescription2->setText(FPaymentDescription);
    // Without a description the strip would be an empty grey bar, so it is hidden.
    rectDescription->setVisible(!FPaymentDescription.isEmpty());
    FTransaction.reset();
    if (FClientConfig != nullptr)
        FRedeemer->Duplicate(FClientConfig->CouponRedeemer());
    else
        FRedeemer->Initialize();
    FCouponCode->Initialize();
    RedeemerToUI();
    CouponCodeToUI();
    const int result = Seams::ExecDialog(this);
    // Accepted alone isn't enough: the caller goes on to read Transaction(), which has to be
    // there.
    return result == QDialog::Accepted && FTransaction != nullptr;
}

// ---- filling the controls ---------------------------------------------------------------

void TdlgCouponCode_PaymentInformation::ShowStateControls(bool usStates)
{
    // Keeps one state control visible and lets the label follow it, so the label's focus link
    // doesn't lead to a hidden field. The cast is needed because the two branches of the
    // conditional have different pointer types.
    lstState->setVisible(usStates);
    txtState->setVisible(!usStates);
    lblState->setBuddy(usStates ? static_cast<QWidget*>(lstState) : txtState);
}

// The guard matters most for the country: selecting it unguarded would run lstCountryChange, which
// blanks the state and zip of the very redeemer being shown, before the lines below have read
// them.
void TdlgCouponCode_PaymentInformation::RedeemerToUI()
{
    FUpdatingUI = true;
    txtInstitutionName->setText(FRedeemer->InstitutionName());
    PaymentFields::SelectItemEqualTo(lstInstitutionKind,
                                     TDO_Coupon_Redeemer::InstitutionKind_ToString(FRedeemer->InstitutionKind()));
    lstCountry->setCurrentIndex(0);
    if (!FRedeemer->Country().isEmpty()) {
        PaymentFields::SelectItemEqualTo(lstCountry, FRedeemer->Country());
        ShowStateControls(FRedeemer->Country().compare(kUnitedStates, Qt::CaseInsensitive) == 0);
    }
    // The state goes into both controls, whichever is visible. The box takes it as stored; the
    // list looks for an item that ends with it.
    txtState->setText(FRedeemer->State());
    PaymentFields::SelectItemEndingWith(lstState, FRedeemer->State());
    txtZip->setText(FRedeemer->Zip());
    FUpdatingUI = false;
    // The handlers were silent during the fill, so validity is worked out once here, with the
    // guard down and the fields complete.
    FCommon->Revalidate();
}

// Shows the formatted form of the code. The guard marks that text as coming from the program, not
// from typing.
void TdlgCouponCode_PaymentInformation::CouponCodeToUI()
{
    FUpdatingUI = true;
    txtCouponCode->setText(FCouponCode->Code_Pretty());
    FUpdatingUI = false;
    FCommon->Revalidate();
}

// Replaces the whole object, so a pointer obtained from Redeemer() earlier is no longer valid. The
// edit callbacks go through the FRedeemer member at each call and therefore write to the new
// object.
void TdlgCouponCode_PaymentInformation::LoadTestRedeemer()
{
    FRedeemer = TDO_Coupon_Redeemer::CreateTest();
    RedeemerToUI();
}

void TdlgCouponCode_PaymentInformation::LoadTestCouponCode()
{
    FCouponCode->SetCode(QStringLiteral("TEST CODE 0001"));
    CouponCodeToUI();
}

// ---- editing ----------------------------------------------------------------------------

void TdlgCouponCode_PaymentInformation::txtCouponCodeExit()
{
    if (FUpdatingUI)
        return;
    FUpdatingUI = true;
    // The code was already stored while the user typed; this changes only how it looks.
    txtCouponCode->setText(FCouponCode->Code_Pretty());
    FUpdatingUI = false;
    FCommon->Revalidate();
}

void TdlgCouponCode_PaymentInformation::lstInstitutionKindChange()
{
    if (FUpdatingUI)
        return;
    // "-" matches no kind: ikInvalid.
    FRedeemer->SetInstitutionKind(TDO_Coupon_Redeemer::InstitutionKind_FromString(
        lstInstitutionKind->currentIndex() <= 0 ? QString() : lstInstitutionKind->currentText()));
    FCommon->Revalidate();
}

// Picking United States brings up the state list at its first item; picking another country brings
// up an empty text box. Index 0 or less counts as no country and stores an empty one, which also
// shows the text box.
void TdlgCouponCode_PaymentInformation::lstCountryChange()
{
    if (FUpdatingUI)
        return;
    const QString country = lstCountry->currentIndex() <= 0 ? QString() : lstCountry->currentText();
    FRedeemer->SetCountry(country);
    ShowStateControls(country.compare(kUnitedStates, Qt::CaseInsensitive) == 0);
    // Another country: the state and the zip start over.
    FUpdatingUI = true;
    // With the guard up, moving the list to its first item doesn't run lstStateChange.
    lstState->setCurrentIndex(0);
    txtState->clear();
    txtZip->clear();
    FUpdatingUI = false;
    // The controls were cleared under the guard, so the redeemer has to be cleared by hand.
    // Otherwise the old state and zip would be sent along with the new country.
    FRedeemer->SetState(QString());
    FRedeemer->SetZip(QString());
    FCommon->Revalidate();
}

void TdlgCouponCode_PaymentInformation::lstStateChange()
{
    if (FUpdatingUI)
        return;
    // The redeemer holds the state's code, not the item's full text. A zip belongs to a state, so
    // a new state empties it below; choosing the same item again raises no index change and keeps
    // the zip.
    FRedeemer->SetState(PaymentFields::StateCodeFromItem(lstState->currentText()));
    FUpdatingUI = true;
    txtZip->clear();
    FUpdatingUI = false;
    FRedeemer->SetZip(QString());
    FCommon->Revalidate();
}

void TdlgCouponCode_PaymentInformation::lstStateKeyDown(const QString& typed)
{
    // A negative index means that no item fits the letter, and the selection stays where it is.
    const int index = PaymentFields::IndexForTypedLetter(lstState, typed);
    if (index >= 0)
        lstState->setCurrentIndex(index);   // runs lstStateChange
}

bool TdlgCouponCode_PaymentInformation::eventFilter(QObject* watched, QEvent* event)
{
    // A typed letter is consumed even if it matches no state, so the combo box's built-in search
    // doesn't act on it. Events for which TypedLetter returns nothing take the normal way.
    if (watched == lstState || watched == lstState->view()) {
        const QString typed = PaymentFields::TypedLetter(event);
        if (!typed.isEmpty()) {
            lstStateKeyDown(typed);
            return true;   // the list's own search would cycle through the matches
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Looks at the data objects and not at the controls, so a handler has to store its value before it
// calls Revalidate.
bool TdlgCouponCode_PaymentInformation::ValidateInput() const
{
    return FRedeemer->IsValid() && FCouponCode->IsValid();
}

void TdlgCouponCode_PaymentInformation::SetBusy(bool busy)
{
    FCommon->SetBusy(busy);
}

// ---- showing and closing ----------------------------------------------------------------

void TdlgCouponCode_PaymentInformation::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TdlgCouponCode_PaymentInformation::FormShow()
{
    txtCouponCode->setFocus();
}

// QDialog's accept and reject both end here, so Cancel, Escape and the close box are covered by
// this one override.
void TdlgCouponCode_PaymentInformation::done(int result)
{
    // Closing while the agent runs drops its late result.
    if (IsBusy()) {
        StopAgent();
        SetBusy(false);
    }
    QDialog::done(result);
}

// ---- the coupon agent -------------------------------------------------------------------

void TdlgCouponCode_PaymentInformation::btnOKClick()
{
    // The button's state is refreshed before it is read, so the decision rests on the data as it
    // is now.
    FCommon->Revalidate();
    if (!btnOK->isEnabled())
        return;
    StartAgent();
}

void TdlgCouponCode_PaymentInformation::StartAgent()
{
    StopAgent();
    SetBusy(true);
    TDO_Coupon_Request request;
    request.SetAction(TDO_Coupon_Request::raCreateTransaction);
    // The request gets duplicates, so it doesn't share its code or redeemer with the form.
    request.CouponCode()->Duplicate(FCouponCode.get());
    request.Redeemer()->Duplicate(FRedeemer.get());
    const QString baseUrl = FClientConfig != nullptr ? FClientConfig->CouponServerBaseURL() : QString();
    FAgent.Start(new TAgent_Client_Coupon(baseUrl, request),
                 std::function<void(TAgent_Client_Coupon*)>([this](TAgent_Client_Coupon* a) { AgentTerminated(a); }));
}

void TdlgCouponCode_PaymentInformation::StopAgent()
{
    FAgent.Stop();
}

// There are three outcomes: no transaction shows the agent's status text, a transaction with an
// empty token counts as a refused coupon, and one with a token is a success. The first two leave
// the dialog open with the entries kept, so the user can correct them and try again.
void TdlgCouponCode_PaymentInformation::AgentTerminated(TAgent_Client_Coupon* agent)
{
    const TDO_Coupon_Transaction* transaction = agent->Transaction();
    if (transaction == nullptr) {
        FCommon->ShowError(QStringLiteral("Unable to process transaction\r\n") + agent->StatusText());
    } else if (transaction->Token().isEmpty()) {
        FCommon->ShowError(QStringLiteral("Something went wrong:\r\nUnable to verify coupon"));
    } else {
        // Copied, so that the result doesn't depend on the agent's lifetime, and set before
        // done(), because Execute tests it once the dialog has closed.
        FTransaction = std::make_unique<TDO_Coupon_Transaction>(*transaction);
        if (FClientConfig != nullptr) {
            // The redeemer is remembered only after a success. It is copied before the change is
            // announced, so that listeners find the new values.
            FClientConfig->CouponRedeemer()->Duplicate(FRedeemer.get());
            FClientConfig->CouponRedeemer()->Trigger_OnChanged();   // the configuration saves its file
        }
        SetBusy(false);
        done(QDialog::Accepted);
        return;
    }
    SetBusy(false);
}
