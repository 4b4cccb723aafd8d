// The card dialog driven as real widgets against the fake card provider: the amount shown,
// the state list (from a stored state and by typed letters), when "Pay Now" is enabled,
// every provider outcome with its text or the billing address saved in the configuration
// file, the mode's key pair, and that the card data never outlives the dialog or reaches a
// message or a file.
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"

#include "foundation/Zolt_DateTime.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Data_ClientConfig.h"
#include "model/Payment_Data.h"
#include "model/Payment_Stripe_Data.h"
#include "support/AgentRun.h"
#include "support/FakeEventServer.h"
#include "support/FormKeys.h"
#include "support/FormTestKit.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TDialog = TdlgStripe_CardPaymentInformation;

using FormTestKit::Choose;
using FormTestKit::Find;
using FormTestKit::Type;

bool PayNowEnabled(QWidget* d)
{
    return Find<QPushButton>(d, "btnOK")->isEnabled();
}

// The fill of the rectangle behind the button, read apart from the button's enabled state so that
// a test can catch the two disagreeing.
TAlphaColor PayNowFace(QWidget* d)
{
    return Find<TRectangle>(d, "rectOK")->FillColor();
}

// Fixture for the card dialog tests. Besides its own folder, server and configuration it changes
// two things shared by the whole process, the installation settings and the clock, so SetUp and
// TearDown have to stay a matching pair.
class CardDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        ASSERT_TRUE(FServer.Start());
        // A full copy of the settings, kept for TearDown to put back. EachModeUsesItsOwnKey also
        // takes the expected keys from it, which works because only the provider's address is
        // changed below.
        FOldSettings = TInstallationSettings::Instance();
        TInstallationSettings s = FOldSettings;
        s.PaymentProviderBaseUrl = FServer.ProviderBaseUrl();
        TInstallationSettings::SetInstanceForTests(s);
        // A fixed date makes the list of expiry years the same on any day the tests run: with 2025
        // it goes from 2025 to 2045.
        ZoltTime::SetClockForTests([] { return ZoltTime::EncodeDateTime(2025, 6, 1, 16, 0, 0); });
        FFile = std::make_unique<TDO_ClientConfig_FileOnDisk>(QStringLiteral("TovraPraxen.xml"), FTemp.path());
        // Defaults that the tests can override before calling Run, since the dialog gets a pointer
        // to these requirements: $12.50 in test mode.
        FRequirements.SetPaymentProcessor(ppStripeTest);
        FRequirements.SetProductAmount_inCents(1250);
        FRequirements.SetProductDescription(QStringLiteral("Tovra Event Fee"));
    }
    void TearDown() override
    {
        // Comes first, so that a payment still running does not see the clock or the settings
        // change under it.
        EXPECT_TRUE(WaitForAgentsFreed());
        ZoltTime::SetClockForTests(nullptr);
        TInstallationSettings::SetInstanceForTests(FOldSettings);
    }

    TDO_ClientConfig* Config() { return FFile->Config(); }

    // Runs the dialog once; handler drives it while it is shown.
    bool Run(std::function<void(TDialog*)> handler)
    {
        // The handler has to be queued before Execute, which blocks until the dialog is finished.
        // If Execute gives up without showing a dialog, the handler never runs.
        Seams::TTestDialogs dialogs;
        dialogs.Queue([&](QDialog* d) { handler(static_cast<TDialog*>(d)); });
        // The dialog outlives Execute, so tests can read Card(), Email() and the emptied fields
        // afterwards. The next Run replaces it.
        FDialog = std::make_unique<TDialog>();
        const bool ok = FDialog->Execute(Config(), &FRequirements);
        // Copied out because the dialog catcher is local and gone once Run returns.
        FShownCount = dialogs.Shown().size();
        return ok;
    }

    // Fills the e-mail along with the address, so a test that wants it missing has to clear it
    // afterwards.
    static void FillAddress(TDialog* d) { FormTestKit::FillCardAddress(d); }
    // The default number is grouped with dashes; the provider is expected to receive the bare
    // digits. The failure cases pass other numbers, for which the fake provider answers with an
    // error.
    static void FillCard(TDialog* d, const QString& number = QStringLiteral("4242-4242-4242-4242"))
    {
        FormTestKit::FillCardNumber(d, number);
    }
    static void PayNow(TDialog* d)
    {
        // A failed ASSERT leaves only this helper. The handler goes on, and its wait for a box or
        // for the closing dialog then fails too.
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnOK")));
    }

    // The configuration as the file on disk holds it now.
    std::unique_ptr<TDO_ClientConfig_FileOnDisk> Reloaded()
    {
        // A new object on the same path, so the values come from disk and not from the
        // configuration that the dialog worked on.
        auto file = std::make_unique<TDO_ClientConfig_FileOnDisk>(QStringLiteral("TovraPraxen.xml"), FTemp.path());
        file->Load();
        return file;
    }
    bool ConfigFileExists() const
    {
        return QFile::exists(QDir(FTemp.path()).filePath(QStringLiteral("TovraPraxen.xml")));
    }

    // Destruction runs from the bottom up: the dialog goes before the requirements and the
    // configuration it was given pointers to. Keep FDialog below both.
    QTemporaryDir FTemp;
    FakeEventServer FServer;
    TInstallationSettings FOldSettings;
    std::unique_ptr<TDO_ClientConfig_FileOnDisk> FFile;
    TquilPayment_Data_PaymentRequirements FRequirements;
    std::unique_ptr<TDialog> FDialog;
    qsizetype FShownCount = 0;
    Seams::TTestMessageBoxes FBoxes;
};

TEST_F(CardDialog, ShowsTheAmountInDollarsAndTheDescription)
{
    struct Case {
        qint32 Cents;
        const char* Text;
    };
    // The rows cover the conversion's edges: 5 cents need a leading zero on both sides of the
    // point, 500 keeps its two zeros, and 199999 is written as 1999.99 without a thousands
    // separator.
    const Case cases[] = {{1250, "$12.50 USD"}, {5, "$0.05 USD"}, {500, "$5.00 USD"}, {199999, "$1999.99 USD"}};
    for (const Case& c : cases) {
        FRequirements.SetProductAmount_inCents(c.Cents);
        QString amount, description, header;
        bool bold = false;
        Run([&](TDialog* d) {
            amount = Find<QLabel>(d, "lblAmountUSD")->text();
            bold = Find<QLabel>(d, "lblAmountUSD")->font().bold();
            description = Find<QLabel>(d, "lblDescription2")->text();
            header = Find<QLabel>(d, "lblDescription")->text();
        });
        EXPECT_EQ(amount, QString::fromLatin1(c.Text));
        EXPECT_TRUE(bold);
        EXPECT_EQ(description, QStringLiteral("Tovra Event Fee"));
        EXPECT_EQ(header, QStringLiteral("Tovra Event Fee"));
    }
}

TEST_F(CardDialog, WithoutAKeyPairOnlyTheErrorBoxShows)
{
    // Without a payment processor there are no keys to pay with, so Execute must refuse before
    // anything is shown. The dialog count and the request count, both 0, prove that it stopped
    // that early.
    FRequirements.SetPaymentProcessor(ppNone);
    bool shown = false;
    EXPECT_FALSE(Run([&](TDialog*) { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(FShownCount, 0);
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    EXPECT_EQ(FBoxes.LastText(), QStringLiteral("Unable to proceed.\r\nPayment services unavailable"));
    EXPECT_EQ(FServer.Http().RequestCount(), 0);
}

TEST_F(CardDialog, StoredStateSelectsItsItemAndTheListSetsTheState)
{
    // Stored in lower case on purpose: "ny" still has to find the item ending in "NY".
    Config()->BillingAddress()->SetState(QStringLiteral("ny"));
    Run([&](TDialog* d) {
        QComboBox* list = Find<QComboBox>(d, "lstCardState");
        EXPECT_EQ(list->currentText(), QStringLiteral("New York - NY"));
        FillAddress(d);
        FillCard(d);
        EXPECT_TRUE(PayNowEnabled(d));
        // Choosing "-" empties the state, and with everything else filled in, that alone must turn
        // "Pay Now" off. Texas turns it on again and stores the two letters, not the whole item
        // text.
        Choose(d, "lstCardState", QStringLiteral("-"));
        EXPECT_EQ(d->Address()->State(), QString());
        EXPECT_FALSE(PayNowEnabled(d));
        Choose(d, "lstCardState", QStringLiteral("Texas - TX"));
        EXPECT_EQ(d->Address()->State(), QStringLiteral("TX"));
        EXPECT_TRUE(PayNowEnabled(d));
    });

    // A stored state that no item ends with leaves "-" shown and the value kept.
    Config()->BillingAddress()->SetState(QStringLiteral("Ontario"));
    Run([&](TDialog* d) {
        EXPECT_EQ(Find<QComboBox>(d, "lstCardState")->currentText(), QStringLiteral("-"));
        // The unmatched value has to survive opening the dialog: filling the list must not write
        // the "-" it shows back into the address.
        EXPECT_EQ(d->Address()->State(), QStringLiteral("Ontario"));
    });
}

TEST_F(CardDialog, ATypedLetterSelectsTheFirstStateBeginningWithIt)
{
    struct Key {
        char Letter;
        const char* Item;
        const char* State;
    };
    // Typing the same letter again stays on the first match; a letter no state begins
    // with changes nothing.
    const Key keys[] = {
        {'n', "Nebraska - NE", "NE"}, {'n', "Nebraska - NE", "NE"}, {'W', "Washington - WA", "WA"},
        {'q', "Washington - WA", "WA"}, {'a', "Alabama - AL", "AL"},  {'-', "-", ""},
    };
    Run([&](TDialog* d) {
        QComboBox* list = Find<QComboBox>(d, "lstCardState");
        list->setFocus();
        // The keys run in one dialog and build on each other: 'q' is expected to leave the
        // Washington of the 'W' before it. The second 'n' matters because a standard Qt list would
        // move on to the next match. '-' goes back to the first item and empties the state.
        for (const Key& k : keys) {
            QTest::keyClick(list, k.Letter);
            EXPECT_EQ(list->currentText(), QString::fromLatin1(k.Item)) << k.Letter;
            EXPECT_EQ(d->Address()->State(), QString::fromLatin1(k.State)) << k.Letter;
        }
    });
}

TEST_F(CardDialog, PayNowIsEnabledOnlyForACompleteAddressWithEmailAndCard)
{
    struct Step {
        const char* What;
        std::function<void(TDialog*)> Do;
        bool Enabled;
    };
    // The steps are cumulative: each starts from the form the one before left behind and changes
    // one thing, so a wrong result points at that change. From the e-mail step on, the form is
    // complete whenever a step expects true.
    const Step steps[] = {
        {"empty", [](TDialog*) {}, false},
        {"address without e-mail",
         [](TDialog* d) {
             FillAddress(d);
             // FillAddress has just set the e-mail; it is cleared so that the next step can show
             // that a complete card does not make up for it.
             Type(d, "txtCardEmail", QString());
         },
         false},
        {"card too", [](TDialog* d) { FillCard(d); }, false},
        {"e-mail", [](TDialog* d) { Type(d, "txtCardEmail", QStringLiteral("ann@example.com")); }, true},
        {"no second address line needed", [](TDialog* d) { Type(d, "txtCardAddress2", QString()); }, true},
        {"blank zip", [](TDialog* d) { Type(d, "txtCardZip", QStringLiteral("   ")); }, false},
        {"zip again", [](TDialog* d) { Type(d, "txtCardZip", QStringLiteral("10019")); }, true},
        {"no year", [](TDialog* d) { Choose(d, "lstCardExpYear", QStringLiteral("-")); }, false},
        {"year again", [](TDialog* d) { Choose(d, "lstCardExpYear", QStringLiteral("2031")); }, true},
        {"code out of range", [](TDialog* d) { Type(d, "txtCardCVC", QStringLiteral("12a")); }, false},
    };
    Run([&](TDialog* d) {
        for (const Step& s : steps) {
            s.Do(d);
            EXPECT_EQ(PayNowEnabled(d), s.Enabled) << s.What;
            // The face has to follow the button in each step, so a colour left over from the
            // previous state is caught.
            EXPECT_EQ(PayNowFace(d), s.Enabled ? 0xFF228B22u : 0xFF969696u) << s.What;
        }
    });
}

TEST_F(CardDialog, ExpiryYearsRunTwentyYearsFromNowButNeverPast2050)
{
    struct Case {
        int Year;
        int First, Last;
    };
    // The last year is the first plus 20, cut off at 2050: 2025 gives 2045, 2036 would give 2056
    // and is cut to 2050, and 2050 leaves a single year.
    const Case cases[] = {{2025, 2025, 2045}, {2036, 2036, 2050}, {2050, 2050, 2050}};
    for (const Case& c : cases) {
        // Replaces the fixture's clock for this case; the list is built from it when Run opens a
        // new dialog. The first of July is far from a year's end, so no time zone can shift the
        // year.
        ZoltTime::SetClockForTests([y = c.Year] { return ZoltTime::EncodeDateTime(y, 7, 1, 12, 0, 0); });
        QStringList items;
        Run([&](TDialog* d) {
            QComboBox* years = Find<QComboBox>(d, "lstCardExpYear");
            for (int i = 0; i < years->count(); ++i)
                items.append(years->itemText(i));
        });
        // The "-" for no choice comes before the years, so the 2050 case expects two items and not
        // one.
        QStringList expected{QStringLiteral("-")};
        for (int y = c.First; y <= c.Last; ++y)
            expected.append(QString::number(y));
        EXPECT_EQ(items, expected) << c.Year;
    }
}

TEST_F(CardDialog, ATokenStoresTheBillingAddressInTheSavedConfiguration)
{
    // The dialog has no field for the country. It is set in the configuration beforehand to show
    // that it is carried through to the provider and into the saved file.
    Config()->BillingAddress()->SetCountry(QStringLiteral("United States"));
    const bool ok = Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d);
        PayNow(d);
        // Checked directly after the click, while the request is under way: the fields and "Pay
        // Now" are locked, so the card cannot be changed or sent a second time.
        EXPECT_TRUE(d->IsBusy());
        EXPECT_FALSE(Find<QLineEdit>(d, "txtCardNumber")->isEnabled());
        EXPECT_FALSE(PayNowEnabled(d));
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(FBoxes.Shown().isEmpty());
    ASSERT_NE(FDialog->Card(), nullptr);
    // Compares the whole list, so it proves both that a single token was issued and that the
    // dialog holds that one.
    EXPECT_EQ(FServer.IssuedTokens(), QStringList{FDialog->Card()->Token()});
    EXPECT_EQ(FDialog->Email(), QStringLiteral("ann@example.com"));

    // What reached the provider: the card with the address; the e-mail stays here.
    const auto form = FakeEventServer::ParseForm(FServer.Http().LastRequest().Body);
    // A list of pairs, so the order of the fields counts and an extra field fails the test; an
    // e-mail field would show up here. The expected expiry year is the real calendar year plus
    // three, 2029 in a run during 2026, and must agree with what FillCardNumber chooses.
    const QList<QPair<QString, QString>> expected = {
        {"card[number]", "4242424242424242"}, {"card[exp_month]", "12"},
        {"card[exp_year]", QString::number(QDate::currentDate().year() + 3)}, {"card[cvc]", "123"},
        {"card[name]", "Ann Example & Co"},      {"card[address_line1]", "101 Main Street"},
        {"card[address_city]", "Anytown"},       {"card[address_state]", "NY"},
        {"card[address_zip]", "10019"},          {"card[address_country]", "United States"},
    };
    EXPECT_EQ(form, expected);

    // The configuration file on disk now holds the address; nothing of the card.
    auto saved = Reloaded();
    const TquilPayment_Data_BillingAddress* a = saved->Config()->BillingAddress();
    EXPECT_EQ(a->Name(), QStringLiteral("Ann Example & Co"));
    EXPECT_EQ(a->State(), QStringLiteral("NY"));
    EXPECT_EQ(a->EMail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(a->Country(), QStringLiteral("United States"));
    // The card's digits are searched for twice, in the configuration written out as text and in
    // the raw bytes of the file, so that they are found in whichever form they might have been
    // stored.
    const QString plain = saved->Config()->SaveTo_String();
    EXPECT_FALSE(plain.contains(QStringLiteral("4242")));
    QFile raw(QDir(FTemp.path()).filePath(QStringLiteral("TovraPraxen.xml")));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("4242"));

    // The card is gone with the dialog's closing.
    EXPECT_TRUE(FDialog->CardNbr()->Number().isEmpty());
    // FDialog still holds the closed dialog, so its data and its widgets can be inspected. These
    // checks have to come before the next Run, which replaces it with a new one.
    EXPECT_TRUE(FDialog->CardNbr()->CVC().isEmpty());
    EXPECT_TRUE(FDialog->findChild<QLineEdit*>(QStringLiteral("txtCardNumber"))->text().isEmpty());
    EXPECT_TRUE(FDialog->findChild<QLineEdit*>(QStringLiteral("txtCardCVC"))->text().isEmpty());

    // The next dialog opens with the stored address, the focus on the card number.
    QString name, email;
    bool numberFocused = false;
    Run([&](TDialog* d) {
        name = Find<QLineEdit>(d, "txtCardName")->text();
        email = Find<QLineEdit>(d, "txtCardEmail")->text();
        // The focus may be set only after the dialog is shown, so it is polled for. focusWidget()
        // answers for the dialog itself and does not need its window to be active.
        numberFocused = SpinUntil([d] { return d->focusWidget() == Find<QLineEdit>(d, "txtCardNumber"); }, 2000);
        EXPECT_TRUE(Find<QLineEdit>(d, "txtCardNumber")->text().isEmpty());
    });
    EXPECT_EQ(name, QStringLiteral("Ann Example & Co"));
    EXPECT_EQ(email, QStringLiteral("ann@example.com"));
    EXPECT_TRUE(numberFocused);
}

TEST_F(CardDialog, AnEmptyConfigurationFocusesTheName)
{
    bool nameFocused = false;
    Run([&](TDialog* d) {
        // The counterpart of the test above: with no stored address the user starts at the first
        // field, and with one at the card number.
        nameFocused = SpinUntil([d] { return d->focusWidget() == Find<QLineEdit>(d, "txtCardName"); }, 2000);
    });
    EXPECT_TRUE(nameFocused);
}

TEST_F(CardDialog, FailuresShowTheirTextAndKeepTheDialogAndItsValues)
{
    struct Case {
        const char* What;
        QString Number;
        std::function<void(FakeEventServer&)> Script;
        QString Text;
    };
    // The first two rows need no script because the fake provider answers these numbers with
    // errors of its own, and its wording is shown. The other three replies carry no error text
    // that could be shown, so they share the fixed "Unable to verify card".
    const Case cases[] = {
        {"declined", QStringLiteral("4000000000000002"), nullptr,
         QStringLiteral("Something went wrong:\r\nYour card was declined.")},
        {"refused with another error", QStringLiteral("4242424242424241"), nullptr,
         QStringLiteral("Something went wrong:\r\nYour card number is incorrect.")},
        {"no token and no error", QStringLiteral("4242424242424242"),
         [](FakeEventServer& s) {
             s.Http().QueueResponse(FakeResponse::Make(200, "OK", R"({"object":"token"})", "application/json"));
         },
         QStringLiteral("Something went wrong:\r\nUnable to verify card")},
        {"not JSON", QStringLiteral("4242424242424242"),
         [](FakeEventServer& s) {
             s.Http().QueueResponse(FakeResponse::Make(502, "Bad Gateway", "<html>proxy</html>", "text/html"));
         },
         QStringLiteral("Something went wrong:\r\nUnable to verify card")},
        {"connection dropped", QStringLiteral("4242424242424242"),
         [](FakeEventServer& s) { s.Http().QueueResponse(FakeResponse::Drop()); },
         QStringLiteral("Something went wrong:\r\nUnable to verify card")},
    };
    for (const Case& c : cases) {
        FBoxes.Clear();
        if (c.Script)
            c.Script(FServer);
        // The server keeps counting over all cases, so the count is compared with its value before
        // this one. A higher number proves that the failure came after a request went out and not
        // from a check in the dialog.
        const int before = FServer.Http().RequestCount();
        bool open = false, enabledAgain = false;
        QString number, email;
        const bool ok = Run([&](TDialog* d) {
            FillAddress(d);
            FillCard(d, c.Number);
            PayNow(d);
            // A box alone is not enough: the fields are read next, and they are enabled again only
            // when the dialog is no longer busy.
            EXPECT_TRUE(SpinUntil([&] { return !FBoxes.Shown().isEmpty() && !d->IsBusy(); })) << c.What;
            // These values are taken while the dialog is open, because closing it empties the card
            // fields.
            open = d->isVisible();
            enabledAgain = PayNowEnabled(d) && Find<QLineEdit>(d, "txtCardNumber")->isEnabled();
            number = Find<QLineEdit>(d, "txtCardNumber")->text();
            email = Find<QLineEdit>(d, "txtCardEmail")->text();
        });
        EXPECT_FALSE(ok) << c.What;
        // Fatal because the check of Shown()[0] below needs an entry to look at.
        ASSERT_EQ(FBoxes.Shown().size(), 1) << c.What;
        EXPECT_EQ(FBoxes.LastText(), c.Text) << c.What;
        EXPECT_EQ(FBoxes.Shown()[0].Kind, Seams::bkError);
        EXPECT_TRUE(open) << c.What;
        EXPECT_TRUE(enabledAgain) << c.What;
        EXPECT_EQ(number, c.Number) << c.What;
        EXPECT_EQ(email, QStringLiteral("ann@example.com")) << c.What;
        EXPECT_GT(FServer.Http().RequestCount(), before) << c.What;
        EXPECT_FALSE(ConfigFileExists()) << c.What;
        // The typed address must not reach the configuration in memory either. It also means that
        // the next case opens with an empty address.
        EXPECT_TRUE(Config()->BillingAddress()->Name().isEmpty()) << c.What;
    }
}

TEST_F(CardDialog, AnUnreachableProviderCannotVerifyTheCard)
{
    // The settings still point at the address of the stopped server, so the connection itself
    // fails and there is no reply to read.
    FServer.Stop();
    Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d);
        PayNow(d);
        EXPECT_TRUE(SpinUntil([&] { return !FBoxes.Shown().isEmpty() && !d->IsBusy(); }));
    });
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    EXPECT_EQ(FBoxes.LastText(), QStringLiteral("Something went wrong:\r\nUnable to verify card"));
}

TEST_F(CardDialog, ADeclinedCardCanBeSentAgain)
{
    int tokens = 0;
    Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d, QStringLiteral("4000000000000002"));
        PayNow(d);
        // Waits for the dialog to be idle as well as for the box, since "Pay Now" is disabled
        // while it is busy and the second click would do nothing.
        ASSERT_TRUE(SpinUntil([&] { return FBoxes.Shown().size() == 1 && !d->IsBusy(); }));
        // Only the number is typed again; the address, the expiry date and the code must have
        // survived the refusal for the second attempt to go through.
        Type(d, "txtCardNumber", QStringLiteral("4242424242424242"));
        PayNow(d);
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
        tokens = FServer.IssuedTokens().size();
    });
    // The declined attempt issued no token, so the one counted here belongs to the second card.
    EXPECT_EQ(tokens, 1);
    ASSERT_NE(FDialog->Card(), nullptr);
    EXPECT_TRUE(ConfigFileExists());
}

TEST_F(CardDialog, TheCardNeverReachesAMessage)
{
    // A provider that echoes what it was sent.
    FServer.SetReplyFilter([](const FakeRequest& rq, FakeResponse reply) {
        // The dialog's first request comes without credentials. It gets its normal reply, so that
        // the exchange reaches the request with credentials, and that one is answered with the
        // echo.
        if (!rq.HasHeader("Authorization"))
            return reply;
        return FakeResponse::Make(
            402, "Payment Required",
            R"({"error":{"type":"card_error","message":"Card 4242424242424242 (4242 4242 4242 4242) with code 987 refused; 19876 kept"}})",
            "application/json");
    });
    Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d);
        // Replaces the code from FillCard with the one the echoing reply repeats, otherwise there
        // would be nothing to find.
        Type(d, "txtCardCVC", QStringLiteral("987"));
        PayNow(d);
        EXPECT_TRUE(SpinUntil([&] { return !FBoxes.Shown().isEmpty() && !d->IsBusy(); }));
    });
    ASSERT_EQ(FBoxes.Shown().size(), 1);
    const QString text = FBoxes.LastText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Something went wrong:\r\nCard ")));
    EXPECT_FALSE(text.contains(QStringLiteral("4242"))) << text.toStdString();
    // The blanks around 987 matter: the same digits also occur inside 19876, which has to stay
    // readable. So the code must be removed where it stands alone and not wherever its digits
    // appear.
    EXPECT_FALSE(text.contains(QStringLiteral(" 987 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("19876 kept"))) << text.toStdString();
}

TEST_F(CardDialog, EachModeUsesItsOwnKey)
{
    struct Case {
        TquilPaymentProcessor Processor;
        QString Key;
    };
    // The expected keys come from the settings saved in SetUp. The test and live modes run against
    // the same fake provider, so the key is what tells them apart.
    const Case cases[] = {{ppStripeTest, FOldSettings.TestPublishableKey},
                          {ppStripeLive, FOldSettings.LivePublishableKey}};
    for (const Case& c : cases) {
        // Both payments go to one server, so the record is emptied for the count of two to apply
        // to this case alone.
        FServer.Http().ClearRequests();
        FRequirements.SetPaymentProcessor(c.Processor);
        const bool ok = Run([&](TDialog* d) {
            FillAddress(d);
            FillCard(d);
            PayNow(d);
            EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
        });
        EXPECT_TRUE(ok);
        const auto requests = FServer.Http().Requests();
        // One payment takes two requests: the first without credentials, the second with them.
        // Fatal because both are indexed below.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Path, QByteArray("/stripe/v1/tokens"));
        EXPECT_FALSE(requests[0].HasHeader("Authorization"));
        // HTTP Basic authentication encodes "user:password" in Base64. The key is the user name
        // and the password is empty, hence the colon added at the end.
        EXPECT_EQ(requests[1].Header("Authorization"), "Basic " + (c.Key + QStringLiteral(":")).toUtf8().toBase64());
    }
}

TEST_F(CardDialog, CancellingWhileTheThreadRunsDropsItsResult)
{
    auto gate = std::make_shared<FakeGate>();
    // Holds back each reply until the gate opens, which keeps the dialog busy for as long as the
    // test needs.
    FServer.SetReplyFilter([gate](const FakeRequest&, FakeResponse reply) {
        return FakeResponse::HeldBy(gate, std::move(reply));
    });
    const bool ok = Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d);
        PayNow(d);
        ASSERT_TRUE(d->IsBusy());
        // Makes sure that Cancel meets a payment already under way at the provider. Without it the
        // click could come before the request was sent.
        ASSERT_TRUE(FServer.Http().WaitForRequests(1));
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnCancel")));
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->IsBusy());
    });
    EXPECT_FALSE(ok);
    // Released only after Run has returned, so the answer finds the dialog closed. The agents are
    // then waited for, and a further pause gives a late result the chance to show itself.
    gate->Open();
    EXPECT_TRUE(WaitForAgentsFreed());
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(FBoxes.Shown().isEmpty());
    EXPECT_EQ(FDialog->Card(), nullptr);
    EXPECT_FALSE(ConfigFileExists());
}

} // namespace

// Every field is named by its label (the two expiry lists by their part of "mm/yyyy");
// Tab follows the fields top to bottom, then Cancel and Pay Now; Return pays once the form
// is complete and not before; Return on the focused Cancel cancels.
TEST_F(CardDialog, FieldsAreNamedTabRunsTopToBottomAndReturnPays)
{
    const bool paid = Run([&](TDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_EQ(FormKeys::SpokenName(Find<QLineEdit>(d, "txtCardNumber")), QStringLiteral("Credit Card Number*"));
        EXPECT_EQ(FormKeys::SpokenName(Find<QComboBox>(d, "lstCardState")), QStringLiteral("State / Province*"));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtCardName");
        // Twelve steps lead from the name through the other stops and back to it. "Pay Now" is
        // absent because the form is still empty and Tab passes over a disabled button; with a
        // complete form it would be a stop as well.
        EXPECT_EQ(FormKeys::Walk(d, 12),
                  "txtCardAddress1 txtCardAddress2 txtCardCity lstCardState txtCardZip txtCardEmail txtCardNumber "
                  "lstCardExpMonth lstCardExpYear txtCardCVC btnCancel txtCardName");
        FillAddress(d);
        FillCard(d);
        Find<QLineEdit>(d, "txtCardCVC")->clear();   // incomplete: Return does nothing
        Find<QLineEdit>(d, "txtCardCVC")->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_FALSE(d->IsBusy());
        EXPECT_TRUE(d->isVisible());
        // The code is the last missing value, so the same key that did nothing a moment ago now
        // has to pay.
        QTest::keyClicks(Find<QLineEdit>(d, "txtCardCVC"), QStringLiteral("123"));
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(paid);
    EXPECT_EQ(FServer.IssuedTokens().size(), 1);

    // The form is complete here, so Return could also pay. The focused Cancel has to win, and the
    // token count below must stay at the 1 left by the first run.
    EXPECT_FALSE(Run([&](TDialog* d) {
        FillAddress(d);
        FillCard(d);
        Find<QPushButton>(d, "btnCancel")->setFocus();
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
    }));
    EXPECT_EQ(FServer.IssuedTokens().size(), 1);
}
