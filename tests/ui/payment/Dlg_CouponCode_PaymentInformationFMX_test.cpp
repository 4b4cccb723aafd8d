// The coupon dialog driven as real widgets against the fake coupon server: how a stored
// redeemer opens, the clearing rules of country and state, the code's normal and grouped
// forms, when "Redeem" is enabled, and every outcome of the coupon request with its text or
// the redeemer saved in the configuration file.
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"

#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "support/AgentRun.h"
#include "support/FormKeys.h"
#include "support/FakeEventServer.h"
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

using TDialog = TdlgCouponCode_PaymentInformation;

using FormTestKit::Choose;
using FormTestKit::Find;
using FormTestKit::Type;

QString Current(QWidget* d, const char* name)
{
    return Find<QComboBox>(d, name)->currentText();
}

bool RedeemEnabled(QWidget* d)
{
    return Find<QPushButton>(d, "btnOK")->isEnabled();
}

// Fixture for the coupon dialog tests. GoogleTest builds a new object for each test, so a test
// starts with its own temporary folder, its own server and a fresh configuration; cases looped
// inside one test share all three.
class CouponDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(FTemp.isValid());
        ASSERT_TRUE(FServer.Start());
        // The coupon has a single use: one redemption takes the count from 1 to 0, so a test that
        // redeems twice needs a second coupon or a higher count.
        FServer.AddCoupon(QStringLiteral("SPRING24CODE"), 1);
        // The object is created but neither loaded nor saved, so the folder holds no configuration
        // file until the dialog saves one. ConfigFileExists depends on this to tell a stored
        // redeemer from an unstored one.
        FFile = std::make_unique<TDO_ClientConfig_FileOnDisk>(QStringLiteral("TovraPraxen.xml"), FTemp.path());
        // No coupon server known yet: the coupon request goes to the event server.
        Config()->SetServerBaseURL(FServer.BaseUrl());
    }
    // TearDown runs before the members are destroyed, so an agent still at work finds the server
    // and the dialog alive while it finishes. An agent that is never freed fails the test that
    // started it.
    void TearDown() override { EXPECT_TRUE(WaitForAgentsFreed()); }

    TDO_ClientConfig* Config() { return FFile->Config(); }

    // Fills the redeemer of the configuration in memory and writes nothing to disk, so a test may
    // call it and still expect no file afterwards.
    void StoreRedeemer(const QString& name, TDO_Coupon_Redeemer::TInstitutionKind kind, const QString& country,
                       const QString& state, const QString& zip)
    {
        TDO_Coupon_Redeemer* r = Config()->CouponRedeemer();
        r->SetInstitutionName(name);
        r->SetInstitutionKind(kind);
        r->SetCountry(country);
        r->SetState(state);
        r->SetZip(zip);
    }

    bool Run(std::function<void(TDialog*)> handler)
    {
        // The handler must be queued before Execute, which does not return until the dialog is
        // finished. A handler may leave the dialog open; Run then comes back with false, as the
        // failure cases expect.
        Seams::TTestDialogs dialogs;
        // The cast holds because the dialog executed below is a TDialog. An ASSERT that fails
        // inside a handler leaves just the handler: the test goes on after Run, so anything it
        // relies on later has to be checked again there.
        dialogs.Queue([&](QDialog* d) { handler(static_cast<TDialog*>(d)); });
        // Kept in a member and not in a local, so that tests can read Transaction() after Execute
        // has returned. The next Run replaces the dialog, so results have to be read before it.
        FDialog = std::make_unique<TDialog>();
        return FDialog->Execute(Config(), QStringLiteral("Tovra Event Fee"));
    }

    static void Redeem(TDialog* d) { QTest::mouseClick(Find<QPushButton>(d, "btnOK"), Qt::LeftButton); }

    bool ConfigFileExists() const
    {
        return QFile::exists(QDir(FTemp.path()).filePath(QStringLiteral("TovraPraxen.xml")));
    }

    // Members are destroyed in reverse order: the dialog goes before the configuration it was
    // given, and both go before the server and the folder. Keep FDialog declared below FFile.
    QTemporaryDir FTemp;
    FakeEventServer FServer;
    std::unique_ptr<TDO_ClientConfig_FileOnDisk> FFile;
    std::unique_ptr<TDialog> FDialog;
    Seams::TTestMessageBoxes FBoxes;
};

TEST_F(CouponDialog, AStoredRedeemerOpensWithItsCountrysStateControl)
{
    struct Case {
        const char* What;
        QString Country, State;
        QString CountryShown;
        bool ListShown;
        QString ListItem, BoxText;
    };
    // The first row shows that the country is matched without regard to case: "united states"
    // comes up as "United States". A state is put into both controls where it fits: "NY" selects
    // "New York - NY" in the list and also fills the hidden box, while "Ontario" has no list item
    // and leaves the list on "-". Without a country the list is the control shown.
    const Case cases[] = {
        {"US state", QStringLiteral("united states"), QStringLiteral("NY"), QStringLiteral("United States"), true,
         QStringLiteral("New York - NY"), QStringLiteral("NY")},
        {"province", QStringLiteral("Canada"), QStringLiteral("Ontario"), QStringLiteral("Canada"), false,
         QStringLiteral("-"), QStringLiteral("Ontario")},
        {"no country", QString(), QStringLiteral("NY"), QStringLiteral("-"), true, QStringLiteral("New York - NY"),
         QStringLiteral("NY")},
    };
    for (const Case& c : cases) {
        StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary, c.Country, c.State,
                      QStringLiteral("81009"));
        // The result is ignored: the handler never redeems, so this run can only end without a
        // transaction.
        Run([&](TDialog* d) {
            EXPECT_EQ(Find<QLabel>(d, "lblDescription")->text(), QStringLiteral("Tovra Event Fee"));
            EXPECT_EQ(Find<QLineEdit>(d, "txtInstitutionName")->text(), QStringLiteral("Erewhon University"));
            EXPECT_EQ(Current(d, "lstInstitutionKind"), QStringLiteral("University/Tertiary"));
            EXPECT_EQ(Current(d, "lstCountry"), c.CountryShown) << c.What;
            EXPECT_EQ(Find<QComboBox>(d, "lstState")->isVisible(), c.ListShown) << c.What;
            EXPECT_EQ(Find<QLineEdit>(d, "txtState")->isVisible(), !c.ListShown) << c.What;
            EXPECT_EQ(Current(d, "lstState"), c.ListItem) << c.What;
            EXPECT_EQ(Find<QLineEdit>(d, "txtState")->text(), c.BoxText) << c.What;
            EXPECT_EQ(Find<QLineEdit>(d, "txtZip")->text(), QStringLiteral("81009"));
            EXPECT_TRUE(Find<QLineEdit>(d, "txtCouponCode")->text().isEmpty());
            EXPECT_FALSE(RedeemEnabled(d)) << c.What;   // no code yet
            Type(d, "txtCouponCode", QStringLiteral("SPRING24CODE"));
            // With the code typed, the country is the one value that can still be missing. The
            // first two rows therefore become redeemable and the "no country" row stays disabled.
            EXPECT_EQ(RedeemEnabled(d), !c.Country.isEmpty()) << c.What;
            // The colour is compared with the button's own state and not with the case, so it
            // checks that the painted face follows the button in both directions.
            EXPECT_EQ(Find<TRectangle>(d, "rectOK")->FillColor(), RedeemEnabled(d) ? 0xFF228B22u : 0xFF969696u);
        });
    }
}

TEST_F(CouponDialog, CountryAndStateChangesClearWhatDependsOnThem)
{
    // All fields but the code are filled from here, so typing the code is enough to enable
    // "Redeem". The steps below build on one another; moving one changes what the later ones start
    // from.
    StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary,
                  QStringLiteral("United States"), QStringLiteral("NY"), QStringLiteral("10019"));
    Run([&](TDialog* d) {
        Type(d, "txtCouponCode", QStringLiteral("SPRING24CODE"));
        ASSERT_TRUE(RedeemEnabled(d));

        // A state and zip belong to their country, so a change of country empties both, in the
        // redeemer and in the zip box, and swaps the state list for the free text box. "Redeem"
        // goes off because the two values are now missing.
        Choose(d, "lstCountry", QStringLiteral("Canada"));
        EXPECT_EQ(d->Redeemer()->Country(), QStringLiteral("Canada"));
        EXPECT_TRUE(d->Redeemer()->State().isEmpty());
        EXPECT_TRUE(d->Redeemer()->Zip().isEmpty());
        EXPECT_TRUE(Find<QLineEdit>(d, "txtZip")->text().isEmpty());
        EXPECT_TRUE(Find<QLineEdit>(d, "txtState")->isVisible());
        EXPECT_FALSE(Find<QComboBox>(d, "lstState")->isVisible());
        EXPECT_FALSE(RedeemEnabled(d));

        // The blanks around the name are dropped on the way into the redeemer: "  Quebec " is
        // stored as "Quebec".
        Type(d, "txtState", QStringLiteral("  Quebec "));
        Type(d, "txtZip", QStringLiteral("H2X 1Y4"));
        EXPECT_EQ(d->Redeemer()->State(), QStringLiteral("Quebec"));
        EXPECT_TRUE(RedeemEnabled(d));

        Choose(d, "lstCountry", QStringLiteral("United States"));
        EXPECT_TRUE(d->Redeemer()->State().isEmpty());
        EXPECT_TRUE(d->Redeemer()->Zip().isEmpty());
        EXPECT_EQ(Current(d, "lstState"), QStringLiteral("-"));
        EXPECT_TRUE(Find<QComboBox>(d, "lstState")->isVisible());

        // The zip is typed before the state on purpose: choosing Texas must then empty it again,
        // since a zip belongs to a state too. It has to be typed a second time before "Redeem"
        // comes on.
        Type(d, "txtZip", QStringLiteral("73301"));
        Choose(d, "lstState", QStringLiteral("Texas - TX"));
        EXPECT_EQ(d->Redeemer()->State(), QStringLiteral("TX"));
        EXPECT_TRUE(d->Redeemer()->Zip().isEmpty());
        EXPECT_TRUE(Find<QLineEdit>(d, "txtZip")->text().isEmpty());
        Type(d, "txtZip", QStringLiteral("73301"));
        EXPECT_TRUE(RedeemEnabled(d));

        // A typed letter picks the first state beginning with it, and clears the zip too.
        QComboBox* states = Find<QComboBox>(d, "lstState");
        states->setFocus();
        QTest::keyClick(states, 'n');
        EXPECT_EQ(states->currentText(), QStringLiteral("Nebraska - NE"));
        EXPECT_EQ(d->Redeemer()->State(), QStringLiteral("NE"));
        EXPECT_TRUE(d->Redeemer()->Zip().isEmpty());
        // The zip that the typed letter cleared is filled in again, so that the institution kind
        // is the only thing missing when "-" is chosen next.
        Type(d, "txtZip", QStringLiteral("68501"));

        // The "-" item stands for no choice: it sets the kind to ikInvalid, and for the country
        // further down it sets an empty string. Either one alone is enough to disable "Redeem".
        Choose(d, "lstInstitutionKind", QStringLiteral("-"));
        EXPECT_EQ(d->Redeemer()->InstitutionKind(), TDO_Coupon_Redeemer::ikInvalid);
        EXPECT_FALSE(RedeemEnabled(d));
        Choose(d, "lstInstitutionKind", QStringLiteral("Law School"));
        EXPECT_TRUE(RedeemEnabled(d));

        Choose(d, "lstCountry", QStringLiteral("-"));
        EXPECT_TRUE(d->Redeemer()->Country().isEmpty());
        EXPECT_FALSE(RedeemEnabled(d));
    });
}

TEST_F(CouponDialog, TheCodeIsKeptInNormalFormAndShownInGroupsOfFour)
{
    Run([&](TDialog* d) {
        QLineEdit* code = Find<QLineEdit>(d, "txtCouponCode");
        // The regrouping is triggered by the code box losing the focus, and Qt delivers focus
        // changes only within an active window, so the test waits for activation first.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        code->setFocus();
        // Blanks are dropped and letters raised while typing: " ab12 cd34 e " is held as the nine
        // characters "AB12CD34E". Shown in fours, that gives two full groups and a rest of one,
        // "AB12 CD34 E".
        QTest::keyClicks(code, QStringLiteral(" ab12 cd34 e "));
        EXPECT_EQ(d->CouponCode()->Code(), QStringLiteral("AB12CD34E"));
        Find<QLineEdit>(d, "txtInstitutionName")->setFocus();
        // The box may be rewritten a little after the focus has moved, so the text is polled for.
        // The check after it proves that the blanks are for display and do not get into the stored
        // code.
        EXPECT_TRUE(SpinUntil([code] { return code->text() == QStringLiteral("AB12 CD34 E"); }, 2000))
            << code->text().toStdString();
        EXPECT_EQ(d->CouponCode()->Code(), QStringLiteral("AB12CD34E"));
    });
}

TEST_F(CouponDialog, ATransactionStoresTheRedeemerInTheSavedConfiguration)
{
    StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary,
                  QStringLiteral("United States"), QStringLiteral("NY"), QStringLiteral("10019"));
    const bool ok = Run([&](TDialog* d) {
        // The code is typed in lower case with blanks and the name differs from the stored one.
        // The request and the saved file can then show that the normal form is sent and that the
        // edited value, not the old one, is kept.
        Type(d, "txtCouponCode", QStringLiteral("spring 24 code"));
        Type(d, "txtInstitutionName", QStringLiteral("Hill College"));
        Redeem(d);
        // These checks run right after the click, before events are processed again, so they see
        // the dialog while the request is under way. Cancel has to stay enabled then, as it is the
        // way out of a slow request.
        EXPECT_TRUE(d->IsBusy());
        EXPECT_FALSE(Find<QLineEdit>(d, "txtCouponCode")->isEnabled());
        EXPECT_FALSE(RedeemEnabled(d));
        EXPECT_TRUE(Find<QPushButton>(d, "btnCancel")->isEnabled());
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    // Fatal on purpose: the checks below dereference the transaction and would have nothing to
    // look at after a failed run.
    ASSERT_TRUE(ok);
    EXPECT_TRUE(FBoxes.Shown().isEmpty());
    ASSERT_NE(FDialog->Transaction(), nullptr);
    EXPECT_FALSE(FDialog->Transaction()->Token().isEmpty());
    EXPECT_EQ(FServer.PendingTransactionCount(), 1);
    EXPECT_EQ(FServer.CouponUsesRemaining(QStringLiteral("SPRING24CODE")), 0);

    // The request is decoded from what the server received, so this covers the values as sent and
    // not merely as held by the dialog.
    auto request = FServer.DecodeRequest<TDO_Coupon_Request>(FServer.Http().LastRequest());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(FServer.Http().LastRequest().Path, QByteArray("/v1/coupon"));
    EXPECT_EQ(request->Action(), TDO_Coupon_Request::raCreateTransaction);
    EXPECT_EQ(request->CouponCode()->Code(), QStringLiteral("SPRING24CODE"));
    EXPECT_EQ(request->Redeemer()->InstitutionName(), QStringLiteral("Hill College"));

    // A second object on the same path reads the file back from disk. Checking Config() instead
    // would pass even if the dialog had changed the memory and never saved.
    TDO_ClientConfig_FileOnDisk saved(QStringLiteral("TovraPraxen.xml"), FTemp.path());
    ASSERT_TRUE(saved.Load());
    const TDO_Coupon_Redeemer* r = saved.Config()->CouponRedeemer();
    EXPECT_EQ(r->InstitutionName(), QStringLiteral("Hill College"));
    EXPECT_EQ(r->InstitutionKind(), TDO_Coupon_Redeemer::ikTertiary);
    EXPECT_EQ(r->State(), QStringLiteral("NY"));
    EXPECT_EQ(r->Zip(), QStringLiteral("10019"));
    EXPECT_EQ(r->Country(), QStringLiteral("United States"));
    // The code is not kept.
    EXPECT_FALSE(saved.Config()->SaveTo_String().contains(QStringLiteral("SPRING24")));

    // The next dialog opens with the redeemer and an empty code.
    Run([&](TDialog* d) {
        EXPECT_EQ(Find<QLineEdit>(d, "txtInstitutionName")->text(), QStringLiteral("Hill College"));
        EXPECT_TRUE(Find<QLineEdit>(d, "txtCouponCode")->text().isEmpty());
        EXPECT_FALSE(RedeemEnabled(d));
    });
}

TEST_F(CouponDialog, FailuresShowTheirTextAndKeepTheDialogAndItsValues)
{
    // Declared outside the table because its script captures it by reference and runs later,
    // inside the loop. It carries a code but no token, which the dialog must refuse although the
    // reply itself can be read.
    TDO_Coupon_Transaction noToken;
    noToken.CouponCode()->SetCode(QStringLiteral("SPRING24CODE"));
    struct Case {
        const char* What;
        QString Code;
        std::function<void(FakeEventServer&)> Script;
        QString Text;   // the box's text, or its beginning when Prefix
        // Set for texts that go on with details which are not fixed; the others have to match to
        // the last character.
        bool Prefix = false;
    };
    const Case cases[] = {
        {"unknown code", QStringLiteral("NOSUCHCODE"), nullptr,
         QStringLiteral("Unable to process transaction\r\nNot Found")},
        {"used up", QStringLiteral("SPENT"),
         [](FakeEventServer& s) { s.AddCoupon(QStringLiteral("SPENT"), 0); },
         QStringLiteral("Unable to process transaction\r\nForbidden")},
        {"transaction without token", QStringLiteral("SPRING24CODE"),
         [&noToken](FakeEventServer& s) { s.Http().QueueResponse(s.EncipheredReply(noToken)); },
         QStringLiteral("Something went wrong:\r\nUnable to verify coupon")},
        {"unreadable reply", QStringLiteral("SPRING24CODE"),
         [](FakeEventServer& s) { s.Http().QueueResponse(FakeEventServer::GarbageReply()); },
         QStringLiteral("Unable to process transaction\r\nUnable to read response ("), true},
        {"connection dropped", QStringLiteral("SPRING24CODE"),
         [](FakeEventServer& s) { s.Http().QueueResponse(FakeResponse::Drop()); },
         QStringLiteral("Unable to process transaction\r\nCannot reach server"), true},
    };
    StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary,
                  QStringLiteral("United States"), QStringLiteral("NY"), QStringLiteral("10019"));
    for (const Case& c : cases) {
        // The box catcher and the server live through the whole loop, so the boxes of the previous
        // case have to be cleared or the count of one below would fail.
        FBoxes.Clear();
        if (c.Script)
            c.Script(FServer);
        bool open = false, enabledAgain = false;
        QString code, name;
        const bool ok = Run([&](TDialog* d) {
            Type(d, "txtCouponCode", c.Code);
            Redeem(d);
            // Both conditions are needed: a box alone does not show that the dialog has finished
            // with the request, and the fields are enabled again only when it is no longer busy.
            EXPECT_TRUE(SpinUntil([&] { return !FBoxes.Shown().isEmpty() && !d->IsBusy(); })) << c.What;
            // Read while the dialog is still shown. After Run it is closed, and isVisible() would
            // be false whatever the failure had done.
            open = d->isVisible();
            enabledAgain = RedeemEnabled(d) && Find<QLineEdit>(d, "txtZip")->isEnabled();
            code = d->CouponCode()->Code();
            name = Find<QLineEdit>(d, "txtInstitutionName")->text();
        });
        EXPECT_FALSE(ok) << c.What;
        ASSERT_EQ(FBoxes.Shown().size(), 1) << c.What;
        if (c.Prefix)
            EXPECT_TRUE(FBoxes.LastText().startsWith(c.Text)) << FBoxes.LastText().toStdString();
        else
            EXPECT_EQ(FBoxes.LastText(), c.Text) << c.What;
        EXPECT_TRUE(open) << c.What;
        EXPECT_TRUE(enabledAgain) << c.What;
        EXPECT_EQ(code, c.Code) << c.What;
        EXPECT_EQ(name, QStringLiteral("Erewhon University")) << c.What;
        EXPECT_EQ(FDialog->Transaction(), nullptr) << c.What;
        EXPECT_FALSE(ConfigFileExists()) << c.What;
    }
}

TEST_F(CouponDialog, CancellingWhileTheAgentRunsDropsItsResult)
{
    StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary,
                  QStringLiteral("United States"), QStringLiteral("NY"), QStringLiteral("10019"));
    // The gate is shared between the test and the filter, so it stays alive as long as either one
    // needs it. Replies are held back until Open() is called.
    auto gate = std::make_shared<FakeGate>();
    FServer.SetReplyFilter([gate](const FakeRequest&, FakeResponse reply) {
        return FakeResponse::HeldBy(gate, std::move(reply));
    });
    const bool ok = Run([&](TDialog* d) {
        Type(d, "txtCouponCode", QStringLiteral("SPRING24CODE"));
        Redeem(d);
        // Waits until the request has arrived, so that Escape interrupts a request under way and
        // not one that has yet to start.
        ASSERT_TRUE(FServer.Http().WaitForRequests(1));
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->IsBusy());
    });
    EXPECT_FALSE(ok);
    // Opened only now, so the reply comes in after the dialog has closed.
    gate->Open();
    EXPECT_TRUE(WaitForAgentsFreed());
    // A condition that is never true makes this a plain wait up to its limit, which gives a late
    // result time to show up as a box, a transaction or a file before the checks below deny all
    // three.
    SpinUntil([] { return false; }, 200);
    EXPECT_TRUE(FBoxes.Shown().isEmpty());
    EXPECT_EQ(FDialog->Transaction(), nullptr);
    EXPECT_FALSE(ConfigFileExists());
}

} // namespace

// The fee description the header may have to cut stands whole in the dialog, wrapped in its
// strip, at the opening width and at the narrowest.
TEST_F(CouponDialog, TheFeeDescriptionStandsWholeInTheDialog)
{
    // Long enough to need wrapping. The test calls Execute itself because Run passes a fixed,
    // short description.
    const QString description = QStringLiteral("Event creation fee, Spring 2027 term, Faculty of Law 1 event");
    Seams::TTestDialogs dialogs;
    dialogs.Queue([&](QDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        auto* strip = Find<QLabel>(d, "lblDescription2");
        // Both sizes are taken before the first resize, so the first pass really uses the opening
        // size.
        for (const QSize size : {d->size(), d->minimumSize()}) {
            d->resize(size);
            QTest::qWait(20);
            EXPECT_EQ(strip->text(), description);
            EXPECT_TRUE(strip->isVisible());
            // heightForWidth gives the height the wrapped text needs at the present width; a strip
            // lower than that would cut off its last line.
            EXPECT_GE(strip->height(), strip->heightForWidth(strip->width())) << size.width();
            // The strip's position is relative to its parent, so it is mapped into the dialog
            // before the two rectangles are compared.
            const QRect inDialog(strip->mapTo(d, QPoint(0, 0)), strip->size());
            EXPECT_TRUE(d->rect().contains(inDialog)) << size.width();
        }
        d->reject();
    });
    TDialog dialog;
    dialog.Execute(Config(), description);
}

// Every field is named by its label (the code by its strip, the state by whichever control
// shows); Tab follows the fields; Return redeems once every field is filled.
TEST_F(CouponDialog, FieldsAreNamedTabRunsTopToBottomAndReturnRedeems)
{
    // Canada makes the state a text box, which is why the Tab order below names txtState and not
    // lstState.
    StoreRedeemer(QStringLiteral("Erewhon University"), TDO_Coupon_Redeemer::ikTertiary, QStringLiteral("Canada"),
                  QStringLiteral("Ontario"), QStringLiteral("K1A 0A9"));
    const bool ok = Run([&](TDialog* d) {
        ASSERT_TRUE(FormKeys::Ready(d));
        EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
        EXPECT_EQ(FormKeys::SpokenName(Find<QLineEdit>(d, "txtCouponCode")), QStringLiteral("Coupon Code"));
        EXPECT_EQ(FormKeys::SpokenName(Find<QLineEdit>(d, "txtState")), QStringLiteral("State / Province*"));
        EXPECT_EQ(FormKeys::FocusedName(d), "txtCouponCode");
        // Seven steps lead from the code box through the other stops and back to it. The "Redeem"
        // button is not among them because it is disabled without a code, and Tab passes over
        // disabled widgets.
        EXPECT_EQ(FormKeys::Walk(d, 7),
                  "txtInstitutionName lstInstitutionKind lstCountry txtState txtZip btnCancel txtCouponCode");
        FormKeys::Press(d, Qt::Key_Return);   // no code yet
        EXPECT_FALSE(d->IsBusy());
        QTest::keyClicks(Find<QLineEdit>(d, "txtCouponCode"), QStringLiteral("SPRING24CODE"));
        FormKeys::Press(d, Qt::Key_Return);
        EXPECT_TRUE(SpinUntil([d] { return !d->isVisible(); }));
    });
    EXPECT_TRUE(ok);
    // The sum counts a transaction in either state, so it proves that Return sent one request that
    // succeeded and not two.
    EXPECT_EQ(FServer.CompletedTransactionCount() + FServer.PendingTransactionCount(), 1);
}
