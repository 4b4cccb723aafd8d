// The main window against a fake event server: the configuration file it finds (missing,
// plain, enciphered, garbage), the version check and what each answer does, a 426 that
// arrives while a task's dialog is open, the About box, branding, and the tasks that stay
// disabled until their dialogs exist.
#include "ui/main/Frm_MainFMX.h"

#include "support/FormKeys.h"
#include "support/FakeEventServer.h"
#include "support/FormTestKit.h"
#include "support/StudentTestKit.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_Application_Version.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "model/Agent_Client.h"
#include "model/Data_ClientConfig.h"
#include "model/Data_CouponCode.h"
#include "model/Payment_Data.h"
#include "ui/event/Dlg_EventOpenFMX.h"
#include "ui/kit/Form_Common.h"
#include "ui/kit/Form_Seams.h"
#include "ui/main/Dlg_AboutFMX.h"
#include "ui/payment/Dlg_CouponCode_PaymentInformationFMX.h"
#include "ui/payment/Dlg_Stripe_CardPaymentInformationFMX.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>
#include "support/WaitFor.h"

namespace {

// Asked for on each call rather than kept, so it follows whatever settings instance is in force.
// The payment test swaps that instance for a copy with only the provider address changed, so files
// still open under the same code there.
QString ConfigStartCode()
{
    return TInstallationSettings::Instance().ConfigStartCode;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected bytes simply fails.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file reads back under the configuration start code, and only so.
std::unique_ptr<TDO_ClientConfig> ReadEnciphered(const QString& path)
{
    // Both checks are needed. The prefix turns a plain file down before any load is tried, and the
    // load turns down bytes that merely begin with the prefix, as the garbage case further down
    // does.
    auto config = std::make_unique<TDO_ClientConfig>();
    if (!ReadAll(path).startsWith("TVC1") || !config->LoadFrom_File(path, ConfigStartCode()))
        return nullptr;
    return config;
}

// Gives each test its own folder, fake server and recorders for message boxes and opened web
// pages. Tests build the window themselves because many must write the configuration file, or
// queue a server answer, before it starts.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.Start());
        // Set before any window exists, so the version check already runs under these limits.
        // TearDown puts the zeros back for the tests that follow in the same process.
        TAgent_Thread::SetTimeoutsForTests(2000, 5000);
    }
    void TearDown() override
    {
        // The window goes first and the agents it started are waited for next, while the server
        // they may still be talking to is alive. Only then are the timeouts put back.
        window.reset();
        EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
        TAgent_Thread::SetTimeoutsForTests(0, 0);
    }

    QString ConfigFile() const { return dir.filePath(QStringLiteral("TovraPraxen.xml")); }

    // The fixture keeps ownership; the returned pointer is good until window is reset or replaced.
    // The new window is built before the assignment destroys an old one, so a test that opens
    // several resets window in between, or two would exist at once. An empty URL leaves the server
    // address to the configuration file.
    TfrmMain* NewWindow(const QString& serverUrl)
    {
        window = std::make_unique<TfrmMain>(TRunOverrides::FromValues(dir.path(), serverUrl));
        return window.get();
    }

    // Shows the window and waits until its version check has been handled.
    void ShowAndWaitForCheck(TfrmMain* w)
    {
        // The null agent pointer marks the check as handled. The further 20 ms keep the event loop
        // turning, so that anything the handler queued has run before the caller looks at the
        // window. A timeout is recorded as a failure but does not stop the caller.
        w->show();
        EXPECT_EVENTUALLY(w->VersionCheckAgent() == nullptr, 10000);
        QTest::qWait(20);
    }

    // Members are destroyed in reverse order, so even without TearDown the window would go before
    // the launcher, the message boxes, the server and the folder.
    QTemporaryDir dir;
    FakeEventServer server;
    Seams::TTestMessageBoxes boxes;
    Seams::TTestLauncher launcher;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

// ---- configuration file -------------------------------------------------------------

TEST_F(MainWindowTest, MissingFolderAndFileAreCreatedEncipheredWithDefaults)
{
    // Only the parent exists on disk. The folder named below it is left for the window's
    // constructor to make.
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("Tovra"));
    window = std::make_unique<TfrmMain>(TRunOverrides::FromValues(folder, server.BaseUrl()));
    const QString path = folder + QStringLiteral("/TovraPraxen.xml");
    auto stored = ReadEnciphered(path);
    ASSERT_NE(stored, nullptr) << "not written enciphered";
    EXPECT_EQ(stored->ServerBaseURL(), TDO_ClientConfig::DefaultServerBaseURL());
    EXPECT_TRUE(stored->CustomerID().isEmpty());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // The run talks to its own server; the file keeps the configured one.
    EXPECT_EQ(window->Config()->ServerBaseURL(), server.BaseUrl());
    // It will hold the billing address and the redeemer: its owner's alone.
    EXPECT_EQ(StudentTestKit::ModeBits(path), 0600);
    // A folder needs the execute bit for its owner to enter it, hence 0700 beside the file's 0600.
    EXPECT_EQ(StudentTestKit::ModeBits(folder), 0700);
}

TEST_F(MainWindowTest, RunFolderHoldsTheReceiptFoldersToo)
{
    // Read before the window is built, because building it redirects this static folder for the
    // whole process. Destroying the window must bring the old value back, or later code would
    // write into a temporary folder that is gone.
    const QString own = TDO_ClientConfig::ConfigFolder();
    NewWindow(server.BaseUrl());
    // Receipts ("Your Events", "Your Uploads") are made beside the configuration file of
    // the run, never in the user's own folder.
    EXPECT_EQ(TDO_ClientConfig::ConfigFolder(), QDir(dir.path()).absolutePath() + QStringLiteral("/"));
    window.reset();
    EXPECT_EQ(TDO_ClientConfig::ConfigFolder(), own);
}

// What the start-up does with the file it finds. A file that loads, also one written the
// way another writer writes it (raw characters XML cannot hold in the billing name), is
// read and left alone. One that does not (a bare "&" typed by hand, garbage) is the user's:
// it is set aside beside itself, bytes unchanged, the user is told once where it is, and
// the run starts with the defaults.
TEST_F(MainWindowTest, ConfigurationFileOutcomes)
{
    enum TKind { kPlain, kEnciphered, kRawControl, kBareAmpersand, kGarbage };
    struct TCase {
        const char* name;
        TKind kind;
        QByteArray raw;                 // kRawControl: what replaces the billing name
        // Serves twice: it is written into the file as the customer ID and expected back from the
        // window. The unreadable cases have it empty, which is what the defaults hold.
        const char* expectedCustomer;   // what the window reads
        bool readable;
    } cases[] = {
        {"plain", kPlain, {}, "CUST-PLAIN", true},
        {"enciphered", kEnciphered, {}, "CUST-CIPHER", true},
        {"raw U+0001 in the billing name", kRawControl, "Ann\x01 Lee", "CUST-RAW1", true},
        {"raw U+000C in the billing name", kRawControl, "Ann \x0CLee\x0C", "CUST-RAW12", true},
        {"bare ampersand in a hand-made plain file", kBareAmpersand, {}, "", false},
        {"garbage", kGarbage, {}, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden files and kept copies go as well. The ampersand case leaves one "unreadable" copy
        // behind, and the garbage case after it would otherwise count two where exactly one is
        // expected.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
        boxes.Clear();
        TDO_ClientConfig written;
        written.SetCustomerID(QString::fromLatin1(c.expectedCustomer));
        written.SetServerBaseURL(QStringLiteral("https://events.example.test"));
        // Given a value on purpose, since the window must come up with no stored coupon server
        // whatever was set here.
        written.SetCouponServerBaseURL(QStringLiteral("https://coupons.example.test"));
        written.Brand()->SetLabel_Text(QStringLiteral("Law School"));
        // This exact text is what the raw-character cases search for and replace, so it must stay
        // in step with them.
        written.BillingAddress()->SetName(QStringLiteral("Ann Lee"));
        QByteArray bytes;
        switch (c.kind) {
        // An empty start code saves plain text, without the "TVC1" prefix.
        case kPlain: bytes = written.SaveTo_String(QString()).toUtf8(); break;
        case kEnciphered: {
            TMemoryStream s;
            ASSERT_TRUE(written.SaveTo_Stream(&s, ConfigStartCode()));
            bytes = s.Data();
            break;
        }
        case kRawControl: {
            // The raw characters are put in after the save and the result is enciphered by hand,
            // so the configuration's own writer never gets the chance to alter them.
            QByteArray plain = written.SaveTo_String(QString()).toUtf8();
            // Without this guard a changed spelling in the saved text would make the replace do
            // nothing, and the case would pass as an ordinary enciphered file.
            ASSERT_TRUE(plain.contains("Ann Lee"));
            TMemoryStream in(plain.replace("Ann Lee", c.raw)), out;
            ASSERT_TRUE(TquilCryptoStreamTool::Encrypt(&in, &out, ConfigStartCode()));
            bytes = out.Data();
            break;
        }
        case kBareAmpersand:
            // A marker is needed because the expected customer is empty here. The ampersand goes
            // in after the save, since XML text must escape it and a proper writer would;
            // CUST&HAND in the file is therefore not well-formed.
            written.SetCustomerID(QStringLiteral("CUST-HAND"));
            bytes = written.SaveTo_String(QString()).toUtf8().replace("CUST-HAND", "CUST&HAND");
            break;
        // The length is given because the literal contains zero bytes: 4 for the prefix, 3 control
        // bytes and 33 of text make 40. Without it the array would end after "TVC1".
        case kGarbage: bytes = QByteArray("TVC1\0\0\x05 this is not a configuration <xml", 40); break;
        }
        QFile f(ConfigFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        // Closed before the window starts, so that buffered bytes have reached the disk when it
        // reads them.
        f.close();

        NewWindow(QString());
        EXPECT_EQ(window->Config()->CustomerID(), QString::fromLatin1(c.expectedCustomer));
        // The coupon server is never taken from the file.
        EXPECT_TRUE(window->Config()->CouponServerBaseURL_Stored().isEmpty());
        // Only the fixed part of the kept file's name is matched; the test does not depend on what
        // follows the hyphen.
        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("TovraPraxen.xml.unreadable-*")}, QDir::Files);
        if (c.readable) {
            EXPECT_EQ(ReadAll(ConfigFile()), bytes) << "a readable file is not written at start-up";
            EXPECT_EQ(window->Config()->ServerBaseURL(), QStringLiteral("https://events.example.test"));
            // The control characters are dropped and nothing is put in their place: "Ann", U+0001,
            // " Lee" reads as "Ann Lee", and so does "Ann ", U+000C, "Lee", U+000C.
            EXPECT_EQ(window->Config()->BillingAddress()->Name(), QStringLiteral("Ann Lee"));
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_TRUE(boxes.Shown().isEmpty());
        } else {
            // Kept beside, unchanged, and the user told once, in an error box, where.
            ASSERT_EQ(kept.size(), 1);
            const QString keptPath = dir.filePath(kept.first());
            EXPECT_EQ(ReadAll(keptPath), bytes);
            ASSERT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(boxes.Shown().first().Kind, Seams::bkError);
            EXPECT_EQ(boxes.LastText(),
                      QStringLiteral("Unable to read the settings file.\r\nIt has been kept, unchanged, as \"")
                          + keptPath
                          + QStringLiteral("\". The program starts with default settings; your customer ID and "
                                           "server address can be copied from the kept file."));
            // The run starts with the defaults, written at once as a new file.
            auto fresh = ReadEnciphered(ConfigFile());
            ASSERT_NE(fresh, nullptr);
            EXPECT_EQ(fresh->ServerBaseURL(), TDO_ClientConfig::DefaultServerBaseURL());
            EXPECT_TRUE(fresh->CustomerID().isEmpty());
        }
        // The next save, as after a card token, writes the file enciphered; a kept copy
        // stays as it is.
        window->Config()->Trigger_OnChanged();
        // This holds for the plain case too. Start-up left that file plain, and it is the first
        // save that turns it into an enciphered one.
        auto stored = ReadEnciphered(ConfigFile());
        ASSERT_NE(stored, nullptr) << "the file is not enciphered afterwards";
        EXPECT_EQ(stored->CustomerID(), QString::fromLatin1(c.expectedCustomer));
        if (c.readable) {
            EXPECT_EQ(stored->Brand()->Label_Text(), QStringLiteral("Law School"));
            EXPECT_EQ(stored->BillingAddress()->Name(), QStringLiteral("Ann Lee"));
        } else {
            // The values written into the unreadable file must not come back through the save:
            // server address and brand are still the defaults.
            EXPECT_EQ(stored->ServerBaseURL(), TDO_ClientConfig::DefaultServerBaseURL());
            EXPECT_TRUE(stored->Brand()->Label_Text().isEmpty());
            EXPECT_EQ(ReadAll(dir.filePath(kept.first())), bytes);
        }
        // Gone before the second start, so that the next window meets only what is on disk and no
        // message of this one is counted.
        window.reset();
        // Told once: the next start finds the new file and says nothing.
        boxes.Clear();
        NewWindow(QString());
        EXPECT_TRUE(boxes.Shown().isEmpty());
        window.reset();
    }
}

// A development or test run names its own event server: every request goes there, and what
// the payment dialogs save (the redeemer after a coupon, the billing address after a card
// token) leaves the stored server URL as the file had it.
TEST_F(MainWindowTest, ARunsOwnServerIsUsedButNeverStored)
{
    using FormTestKit::Choose;
    using FormTestKit::Find;
    using FormTestKit::Type;
    // Compared as a whole string at the end, so the explicit port must survive the saves as well.
    const QString stored = QStringLiteral("https://events.example.test:443");
    {
        TDO_ClientConfig written;
        written.SetServerBaseURL(stored);
        written.SetCustomerID(QStringLiteral("CUST-7"));
        // With the redeemer already in the file, the coupon dialog needs nothing typed but the
        // code.
        TDO_Coupon_Redeemer* r = written.CouponRedeemer();
        r->SetInstitutionName(QStringLiteral("Erewhon University"));
        r->SetInstitutionKind(TDO_Coupon_Redeemer::ikTertiary);
        r->SetCountry(QStringLiteral("United States"));
        r->SetState(QStringLiteral("NY"));
        r->SetZip(QStringLiteral("10019"));
        written.BillingAddress()->SetCountry(QStringLiteral("United States"));
        ASSERT_TRUE(written.SaveTo_File(ConfigFile(), ConfigStartCode()));
    }
    // Good for one use, so a count of 0 afterwards shows that the coupon was really redeemed at
    // this server.
    server.AddCoupon(QStringLiteral("SPRING24CODE"), 1);
    // Points the payment provider at the fake server for the length of the test body. The
    // destructor puts the old settings back even when an ASSERT leaves the test early. Old is
    // initialised from the instance in force before the constructor body replaces it, and every
    // other setting is carried over.
    struct TProviderAtTheFakeServer {
        explicit TProviderAtTheFakeServer(const QString& url) : Old(TInstallationSettings::Instance())
        {
            TInstallationSettings s = Old;
            s.PaymentProviderBaseUrl = url;
            TInstallationSettings::SetInstanceForTests(s);
        }
        ~TProviderAtTheFakeServer() { TInstallationSettings::SetInstanceForTests(Old); }
        TInstallationSettings Old;
    } provider(server.ProviderBaseUrl());

    TfrmMain* w = NewWindow(server.BaseUrl());
    ShowAndWaitForCheck(w);
    EXPECT_EQ(server.Http().RequestCount(), 1) << "the version check did not reach the run's server";
    // The fee information names its loopback default: the coupon server is the event server.
    w->Config()->SetCouponServerBaseURL(QStringLiteral("https://127.0.0.1:443"));

    Seams::TTestDialogs dialogs;
    // Queued before the dialog opens, because Execute does not return until the dialog is
    // finished; the handler plays the user in the meantime.
    dialogs.Queue([&](QDialog* d) {
        Type(d, "txtCouponCode", QStringLiteral("SPRING24CODE"));
        // An ASSERT in a handler leaves only the handler, not the test. That is why the outcome is
        // asserted again after the task has run.
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnOK")));
        EXPECT_EVENTUALLY(!d->isVisible(), 10000);
    });
    bool redeemed = false;
    // RunTask runs the task before it returns, so locals may be captured by reference and the
    // result read on the next line.
    w->RunTask([&] {
        TdlgCouponCode_PaymentInformation dlg(w);
        redeemed = dlg.Execute(w->Config(), QStringLiteral("Tovra Event Fee"));
    });
    ASSERT_TRUE(redeemed) << boxes.LastText().toStdString();
    EXPECT_EQ(server.CouponUsesRemaining(QStringLiteral("SPRING24CODE")), 0);

    TquilPayment_Data_PaymentRequirements requirements;
    requirements.SetPaymentProcessor(ppStripeTest);
    // In cents: 1250 stands for 12.50.
    requirements.SetProductAmount_inCents(1250);
    requirements.SetProductDescription(QStringLiteral("Tovra Event Fee"));
    dialogs.Queue([&](QDialog* d) {
        FormTestKit::FillCardAddress(d, QStringLiteral("Ann Example"));
        FormTestKit::FillCardNumber(d);
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(Find<QPushButton>(d, "btnOK")));
        EXPECT_EVENTUALLY(!d->isVisible(), 10000);
    });
    bool paid = false;
    w->RunTask([&] {
        TdlgStripe_CardPaymentInformation dlg(w);
        paid = dlg.Execute(w->Config(), &requirements);
    });
    ASSERT_TRUE(paid) << boxes.LastText().toStdString();
    EXPECT_EQ(server.IssuedTokens().size(), 1);
    EXPECT_EQ(dialogs.Shown().size(), 2);

    // Read back while the window is still open, so the file shows what the dialogs' own saves
    // wrote and not something written on closing.
    auto file = ReadEnciphered(ConfigFile());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ServerBaseURL(), stored);
    // Searches the whole text, so the run's address would be found in whichever field it had
    // slipped into.
    EXPECT_FALSE(file->SaveTo_String(QString()).contains(server.BaseUrl()));
    EXPECT_EQ(file->CustomerID(), QStringLiteral("CUST-7"));
    EXPECT_EQ(file->CouponRedeemer()->InstitutionName(), QStringLiteral("Erewhon University"));
    // No e-mail address was in the file written at the start, so this one can only have come from
    // the card dialog's save.
    EXPECT_EQ(file->BillingAddress()->EMail(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(w->Config()->ServerBaseURL(), server.BaseUrl());
}

// ---- version check ------------------------------------------------------------------

TEST_F(MainWindowTest, VersionCheckActsOnlyOnUpgradeRequired)
{
    enum TSetup { kAccepted, kUpgrade, kServerError, kUnreachable };
    struct TCase {
        const char* name;
        TSetup setup;
        bool closes;
    } cases[] = {
        {"202", kAccepted, false},
        {"426", kUpgrade, true},
        {"500", kServerError, false},
        {"unreachable", kUnreachable, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server and one recorder, so each starts by undoing the last: without
        // it the 999.0 of the upgrade case would still be required in the cases after it, and
        // requests would add up past 1.
        boxes.Clear();
        server.Http().ClearRequests();
        // The program's own version is the lowest the server takes, and a version equal to the
        // minimum is accepted.
        server.SetMinimumVersion(TquilUtil_ApplicationVersion::Version_AsString(QString()));
        QString url = server.BaseUrl();
        if (c.setup == kUpgrade)
            server.SetMinimumVersion(QStringLiteral("999.0"));
        // A queued response is given to the next request instead of the server's normal answer.
        if (c.setup == kServerError)
            server.Http().QueueResponse(FakeResponse::Make(500, "Internal Server Error"));
        if (c.setup == kUnreachable)
            url = FormTestKit::RefusingBaseUrl();
        // The recorder of opened pages is not cleared between cases, so each compares with the
        // count at its own start. The upgrade case raises it from 0 to 1, and the later cases must
        // leave it at 1.
        const int opened = launcher.Opened().size();

        TfrmMain* w = NewWindow(url);
        ShowAndWaitForCheck(w);
        // With the refusing address nothing reaches the fake server, so there is no request to
        // look at.
        if (c.setup != kUnreachable) {
            ASSERT_EQ(server.Http().RequestCount(), 1);
            EXPECT_EQ(server.Http().LastRequest().Path,
                      "/v1/client/check_version/"
                          + TquilUtil_ApplicationVersion::Version_AsString(QString()).toUtf8());
        }
        if (c.closes) {
            ASSERT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(boxes.Shown()[0].Kind, Seams::bkError);
            EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("Please upgrade to the latest version of this software."));
            ASSERT_EQ(launcher.Opened().size(), opened + 1);
            EXPECT_EQ(launcher.Opened().last(), QUrl(TInstallationSettings::Instance().ProductWebPage));
            EXPECT_FALSE(w->isVisible());
            EXPECT_TRUE(w->IsClosingForUpgrade());
        } else {
            EXPECT_TRUE(boxes.Shown().isEmpty());
            EXPECT_EQ(launcher.Opened().size(), opened);
            EXPECT_TRUE(w->isVisible());
        }
        // Destroyed here so that the next case's window is not built while this one still exists.
        window.reset();
    }
}

TEST_F(MainWindowTest, UpgradeRequiredWhileATaskDialogIsOpenClosesDialogAndWindow)
{
    // The gate is shared with the held response. The server has the request but does not answer
    // until the gate opens, which lets the test choose the moment the 426 arrives.
    auto gate = std::make_shared<FakeGate>();
    server.Http().QueueResponse(FakeResponse::HeldBy(gate, FakeResponse::Make(426, "Upgrade Required")));
    TfrmMain* w = NewWindow(server.BaseUrl());
    w->show();
    // The check must be waiting at the server before the dialog opens; otherwise the held 426
    // could go to some other request.
    ASSERT_TRUE(server.Http().WaitForRequests(1));

    bool returned = false;
    // A made-up address that is never dereferenced. It differs from nullptr, so the check below
    // proves that GetEvent itself returned null.
    const TDO_Event* fetched = reinterpret_cast<const TDO_Event*>(1);
    // Becomes null when the dialog, a local of the task, is destroyed, so the safety timer cannot
    // reach a dialog that no longer exists.
    QPointer<TdlgEventOpen> open;
    // Safety net: a dialog still open after 10 s fails the test instead of hanging it.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (open)
            open->reject();
    });
    safety.start(10000);
    // Both timers must be running before RunTask, since GetEvent blocks in its own event loop and
    // they can fire only from there. After 200 ms the dialog is up and the 426 is let through.
    QTimer::singleShot(200, [&] { gate->Open(); });
    w->RunTask([&] {
        TdlgEventOpen dlg(w);
        open = &dlg;
        fetched = dlg.GetEvent(w->Config(), QString(), QString());   // a real modal loop
        returned = true;
    });
    // A single-shot timer is active until it fires. Still active means the dialog closed within
    // the 10 s and not through the safety net.
    EXPECT_TRUE(safety.isActive()) << "the dialog was not closed by the upgrade notice";
    EXPECT_TRUE(returned);
    EXPECT_EQ(fetched, nullptr);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].Text, QStringLiteral("Please upgrade to the latest version of this software."));
    EXPECT_EQ(launcher.Opened().size(), 1);
    // No further task starts once the window is closing.
    bool ran = false;
    w->RunTask([&] { ran = true; });
    EXPECT_FALSE(ran);
}

// The window goes while its request is held at the server, and the upgrade answer arrives
// afterwards. It must end with the agent: no message box, no web page and no call into the
// destroyed window.
TEST_F(MainWindowTest, WindowDestroyedWhileTheCheckRunsIsNeverReached)
{
    auto gate = std::make_shared<FakeGate>();
    server.Http().QueueResponse(FakeResponse::HeldBy(gate, FakeResponse::Make(426, "Upgrade Required")));
    TfrmMain* w = NewWindow(server.BaseUrl());
    w->show();
    ASSERT_TRUE(server.Http().WaitForRequests(1));
    // This must come before the gate opens, or the window could still handle the answer itself.
    window.reset();
    gate->Open();
    // Waited for here as well as in TearDown, because the empty recorders prove nothing until the
    // late answer has been dealt with.
    EXPECT_TRUE(FormTestKit::WaitForAgentsToEnd());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(launcher.Opened().isEmpty());
}

// ---- window -------------------------------------------------------------------------

TEST_F(MainWindowTest, WindowShowsTheTasksVersionAndBranding)
{
    {
        // Written and closed off in its own block before the window is built, since the window
        // reads its branding from the file at start-up.
        TDO_ClientConfig branded;
        branded.Brand()->SetLabel_Text(QStringLiteral("Law School"));
        branded.Brand()->SetRect_FillColor(0xFF102030u);
        ASSERT_TRUE(branded.SaveTo_File(ConfigFile(), ConfigStartCode()));
    }
    TfrmMain* w = NewWindow(server.BaseUrl());
    ShowAndWaitForCheck(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tovra Praxen"));
    auto* brand = w->findChild<TRectangle*>(QStringLiteral("rectBrand"));
    ASSERT_NE(brand, nullptr);
    EXPECT_TRUE(brand->isVisible());
    EXPECT_EQ(brand->FillColor(), 0xFF102030u);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
              QStringLiteral("v") + TquilUtil_ApplicationVersion::Version_AsString(QString()));

    struct TTask {
        const char* option;
        const char* caption;
        const char* label;
        const char* description;
        const char* action;
        const char* actionText;
        // Class name of the first dialog the task opens. Editing and downloading share one,
        // because both first ask which event is meant.
        const char* firstDialog;
    } tasks[] = {
        {"optCreateEvent", "  Create Event", "lblEventCreate", "Create a new exam or assignment \"event\".",
         "actCreateEvent", "Create New Event", "TdlgEventAddEdit"},
        {"optEditEvent", "  View / Edit Event", "lblEditEvent", "Manage student IDs and accommodations.",
         "actEditEvent", "Edit Existing Event", "TdlgEventOpen"},
        {"optStudentClient", "  Run Student Version", "lblStudentClient",
         "See student view of events (real or practice).", "actStudentClient", "Pelmo...", "TdlgEventClient"},
        {"optDownloadFiles", "  Download Files", "lblDownloadFiles", "View submittal status. Download answer files.",
         "actViewFiles", "View Files", "TdlgEventOpen"},
    };
    for (const TTask& t : tasks) {
        SCOPED_TRACE(t.option);
        auto* opt = w->findChild<QRadioButton*>(QString::fromLatin1(t.option));
        auto* lbl = w->findChild<QLabel*>(QString::fromLatin1(t.label));
        auto* act = w->findChild<QAction*>(QString::fromLatin1(t.action));
        ASSERT_TRUE(opt && lbl && act);
        EXPECT_EQ(opt->text(), QString::fromUtf8(t.caption));
        // The labels hold HTML. Going through a document compares the words the user reads and
        // leaves the markup free to change.
        QTextDocument doc;
        doc.setHtml(lbl->text());
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(t.description));
        EXPECT_EQ(act->text(), QString::fromUtf8(t.actionText));
        EXPECT_TRUE(opt->isEnabled());
        EXPECT_TRUE(act->isEnabled());
    }
    // "  Create Event" is checked at start and has the focus.
    auto* checked = w->findChild<QRadioButton*>(QString::fromLatin1(tasks[0].option));
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(w->focusWidget(), checked);

    // Return runs "Go" for the checked task, and "Go" runs whichever is checked: each
    // task's first dialog opens.
    Seams::TTestDialogs dialogs;
    // Sent to the window and not to the button. With no handler queued the dialog is only recorded
    // and the task ends there, so one key press gives exactly one dialog.
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_EQ(dialogs.Shown().size(), 1);
    EXPECT_EQ(dialogs.Shown()[0].ClassName, QString::fromLatin1(tasks[0].firstDialog));
    auto* go = w->findChild<QPushButton*>(QStringLiteral("btnSelect"));
    for (const TTask& t : tasks) {
        SCOPED_TRACE(t.option);
        w->findChild<QRadioButton*>(QString::fromLatin1(t.option))->setChecked(true);
        EXPECT_TRUE(go->isEnabled());
        // The count already includes the Return run and the tasks before this one. Exactly one
        // more per click also shows that a prompt left unanswered opens nothing after it.
        const qsizetype before = dialogs.Shown().size();
        ASSERT_TRUE(FormTestKit::ClickThroughWindow(go));
        ASSERT_EQ(dialogs.Shown().size(), before + 1);
        EXPECT_EQ(dialogs.Shown().last().ClassName, QString::fromLatin1(t.firstDialog));
    }
}

TEST_F(MainWindowTest, VersionDoubleClickShowsTheAboutBoxRefreshedEachTime)
{
    TfrmMain* w = NewWindow(server.BaseUrl());
    ShowAndWaitForCheck(w);
    Seams::TTestDialogs dialogs;
    QStringList urls;
    // The first round must show the run's server. The address is then changed through the
    // configuration, and the second round must show the new one, so text filled in only once would
    // fail.
    for (int i = 0; i < 2; ++i) {
        dialogs.Queue([&](QDialog* d) {
            // Both rounds must show the window's own box, not a fresh dialog.
            EXPECT_EQ(d, w->AboutBox());
            EXPECT_EQ(d->windowTitle(), QStringLiteral("About"));
            EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Tovra Praxen"));
            EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblCopyright"))->text(),
                      TInstallationSettings::Instance().RightsNotice);
            EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
                      QStringLiteral("<b>Version:</b> ") + TquilUtil_ApplicationVersion::Version_AsString(QString()));
            // The host line as the reader sees it: the system's description after "Host: ".
            const QString host = TquilUtil_ApplicationVersion::OSDescription();
            EXPECT_FALSE(host.isEmpty());
            EXPECT_TRUE(host.contains(QStringLiteral(" (Version "))) << host.toStdString();
            QTextDocument shown;
            shown.setHtml(d->findChild<QLabel*>(QStringLiteral("lblOSDescription"))->text());
            EXPECT_EQ(shown.toPlainText(), QStringLiteral("Host: ") + host);
            urls << d->findChild<QLabel*>(QStringLiteral("txtServerBaseURL"))->text();
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
        QTest::mouseDClick(w->findChild<QLabel*>(QStringLiteral("lblVersion")), Qt::LeftButton);
        w->Config()->SetServerBaseURL_ForRun(QStringLiteral("https://other.example.test"));
    }
    ASSERT_EQ(dialogs.Shown().size(), 2);
    EXPECT_EQ(dialogs.Shown()[0].Result, ModalResult::Close);
    EXPECT_EQ(urls, (QStringList{server.BaseUrl(), QStringLiteral("https://other.example.test")}));
    EXPECT_TRUE(w->isVisible());
}

// The main window's and the About box's controls all have a name a screen reader can say;
// the About box closes with Return and with Escape.
TEST_F(MainWindowTest, EveryControlIsNamedAndTheAboutBoxAnswersTheKeyboard)
{
    TfrmMain* w = NewWindow(server.BaseUrl());
    ShowAndWaitForCheck(w);
    ASSERT_TRUE(FormKeys::Ready(w));
    EXPECT_TRUE(FormKeys::Unnamed(w).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(w));
    Seams::TTestDialogs dialogs;
    // One round per key, since either key closes the box. The handler runs inside the double-click
    // below, so the loop's key is still alive when it is read by reference.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        dialogs.Queue([&](QDialog* d) {
            ASSERT_TRUE(FormKeys::Ready(d));
            EXPECT_TRUE(FormKeys::Unnamed(d).isEmpty()) << FormKeys::Lines(FormKeys::Unnamed(d));
            FormKeys::Press(d, key);
            EXPECT_FALSE(d->isVisible()) << key;
        });
        QTest::mouseDClick(w->findChild<QLabel*>(QStringLiteral("lblVersion")), Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.Shown().size(), 2);
    // Nothing left in the queue means both handlers ran, and with them the checks they hold.
    EXPECT_EQ(dialogs.Unanswered(), 0);
}
