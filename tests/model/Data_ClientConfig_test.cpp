/*
 * Checks the client configuration record and the object that keeps it in a file on disk. The first
 * tests work in memory: they fill a record through its setters, write it as plain or enciphered
 * XML, read it back and compare, and they pin defaults, URL rules and change reports. The later
 * ones run in a temporary folder and follow load, change and save, with the outcome of the last
 * load deciding whether a save may replace what is there. Expected codes and default URLs come
 * from the installation settings singleton, not from literals. Two tests alter process-wide state,
 * the umask and the file size limit, and put it back before judging the result.
 */
#include "model/Data_ClientConfig.h"

#include "foundation/Util_Cryptography.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

// Must stay outside the unnamed namespace. GoogleTest finds PrintTo by argument-dependent lookup,
// which for QString searches the global namespace; inside the unnamed one it would be missed and
// failed comparisons would no longer print the plain text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Compared character by character with what the records write, so there is no line break between
// the declaration and the root element, and the encoding name is in lower case.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");

// The record goes in as it is, without escaping. Callers pass finished markup, which also lets a
// test build a document that is deliberately not well formed.
QString EnvelopeDoc(const QString& record)
{
    return kDecl + QStringLiteral("<Tovra>") + record + QStringLiteral("</Tovra>");
}

// The element a record writes, cut out of its plain envelope document.
QString ElementOf(const TDOX_BaseCorvantis& record)
{
    // The empty code asks for the plain document. With a start code the text would be enciphered
    // and neither head nor tail would match.
    QString doc = record.SaveTo_String(QString());
    const QString head = kDecl + QStringLiteral("<Tovra>");
    const QString tail = QStringLiteral("</Tovra>");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns a QString.
    EXPECT_TRUE(doc.startsWith(head) && doc.endsWith(tail)) << doc.toStdString();
    // The document is head, element and tail in a row, so the element starts at head.size() and
    // what is left after taking off both lengths is its own length.
    return doc.mid(head.size(), doc.size() - head.size() - tail.size());
}

// Functions rather than constants, so the settings singleton is asked while a test runs and not
// during static initialisation.
QString ConfigStartCode() { return TInstallationSettings::Instance().ConfigStartCode; }
QString ServerDefault() { return TInstallationSettings::Instance().EventServerBaseUrl; }

// Values are picked to exercise the writer: markup characters in the label, blanks around the
// server URL, a fill colour whose alpha is not FF. The second address line and the billing country
// stay unset, which makes the golden document show how empty fields are written. Setters alone are
// used, and the change report test relies on that.
void FillConfig(TDO_ClientConfig& c)
{
    c.Brand()->SetLabel_Text(QStringLiteral("Exams & \"more\""));
    c.Brand()->SetRect_FillColor(0x80123456u);
    c.SetServerBaseURL(QStringLiteral("  https://events.example:443 "));
    c.SetCouponServerBaseURL(QStringLiteral("https://coupons.example:443"));
    c.SetCustomerID(QStringLiteral("CUST-0042"));
    c.BillingAddress()->SetName(QStringLiteral("Ann Lee"));
    c.BillingAddress()->SetAddress1(QStringLiteral("1 Elm St."));
    c.BillingAddress()->SetCity(QStringLiteral("Springfield"));
    c.BillingAddress()->SetState(QStringLiteral("IL"));
    c.BillingAddress()->SetZip(QStringLiteral("62701"));
    c.BillingAddress()->SetEMail(QStringLiteral("ann@example.com"));
    c.CouponRedeemer()->SetInstitutionName(QStringLiteral("Erewhon University"));
    c.CouponRedeemer()->SetInstitutionKind(TDO_Coupon_Redeemer::ikTertiary);
    c.CouponRedeemer()->SetState(QStringLiteral("NY"));
    c.CouponRedeemer()->SetZip(QStringLiteral("81009"));
    c.CouponRedeemer()->SetCountry(QStringLiteral("United States"));
}

// Uses EXPECT throughout so one run lists all differing fields. ServerBaseURL is the effective
// URL, so a server set for the run on one side would show up as a difference.
void ExpectSameConfig(const TDO_ClientConfig& a, const TDO_ClientConfig& b)
{
    EXPECT_EQ(a.Brand()->Label_Text(), b.Brand()->Label_Text());
    EXPECT_EQ(a.Brand()->Label_ForeColor(), b.Brand()->Label_ForeColor());
    EXPECT_EQ(a.Brand()->Rect_FillColor(), b.Brand()->Rect_FillColor());
    EXPECT_EQ(a.Brand()->Rect_StrokeColor(), b.Brand()->Rect_StrokeColor());
    EXPECT_EQ(a.ServerBaseURL(), b.ServerBaseURL());
    // The stored value is compared because the plain getter falls back to the server URL, which
    // would make an empty coupon URL look the same as one equal to the server's.
    EXPECT_EQ(a.CouponServerBaseURL_Stored(), b.CouponServerBaseURL_Stored());
    EXPECT_EQ(a.CustomerID(), b.CustomerID());
    // Both members are written whole: equal text means equal fields.
    EXPECT_EQ(a.BillingAddress()->SaveTo_String(), b.BillingAddress()->SaveTo_String());
    EXPECT_EQ(ElementOf(*a.CouponRedeemer()), ElementOf(*b.CouponRedeemer()));
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // WriteOnly creates the file or empties an existing one, but does not create folders, so the
    // parent must exist. Leaving the function destroys the QFile, which flushes and closes it
    // before the caller looks at the disk.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    // A file that is absent or cannot be opened reads as empty, just like an empty file. Tests for
    // which the difference matters ask QFileInfo::exists as well.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---------------------------------------------------------------------------------------
// Branding and configuration records

TEST(ClientConfig, BrandingGoldenAndColours)
{
    TDO_ClientConfig_Branding brand;
    // Pins the attribute order and the colour form: eight upper-case hex digits with alpha first.
    // An empty label is still written as an attribute.
    EXPECT_EQ(brand.SaveTo_String(),
              EnvelopeDoc(QStringLiteral("<tovra_client_configuration_branding label_text=\"\" "
                                         "label_fore_color=\"FF000000\" rect_fill_color=\"FFE1AF00\" "
                                         "rect_stroke_color=\"FFE1AF00\"/>")));

    TDO_ClientConfig_Branding back;
    // Set beforehand so that the label found after the load can only come from the document.
    back.SetLabel_Text(QStringLiteral("x"));
    ASSERT_TRUE(back.LoadFrom_String(EnvelopeDoc(QStringLiteral(
        "<tovra_client_configuration_branding label_text=\" Brand \" rect_fill_color=\"80123456\"/>")), QString()));
    EXPECT_EQ(back.Label_Text(), QStringLiteral(" Brand "));   // attribute text as is
    EXPECT_EQ(back.Rect_FillColor(), 0x80123456u);
    EXPECT_EQ(back.Label_ForeColor(), 0xFF000000u);             // absent: default
    EXPECT_EQ(back.Rect_StrokeColor(), 0xFFE1AF00u);
    // FFE1AF00 is alpha FF, red E1, green AF, blue 00.
    EXPECT_EQ((back.Rect_StrokeColor() >> 24) & 0xFF, 0xFFu);
    // Shifting 0xFFE1AF00 right by 16 gives 0xFFE1, and the mask keeps the low byte, E1. The other
    // channels work the same way with shifts of 24, 8 and 0.
    EXPECT_EQ((back.Rect_StrokeColor() >> 16) & 0xFF, 0xE1u);
    EXPECT_EQ((back.Rect_StrokeColor() >> 8) & 0xFF, 0xAFu);
    EXPECT_EQ(back.Rect_StrokeColor() & 0xFF, 0x00u);

    TDO_ClientConfig_Branding copy(back);
    // The copy has to carry the element name too, since that is the name it is written under.
    EXPECT_EQ(copy.NodeName(), QStringLiteral("tovra_client_configuration_branding"));
    EXPECT_EQ(copy.SaveTo_String(), back.SaveTo_String());
}

TEST(ClientConfig, DefaultsComeFromTheInstallation)
{
    TDO_ClientConfig c;
    // Guards the comparisons below: with an empty default they would also hold for a record that
    // never took it over.
    EXPECT_FALSE(ServerDefault().isEmpty());
    EXPECT_EQ(c.ServerBaseURL(), ServerDefault());
    EXPECT_EQ(c.CouponServerBaseURL_Stored(), QString());
    // The coupon URL has two readings. The stored one is empty here, while the effective one falls
    // back to the server URL.
    EXPECT_EQ(c.CouponServerBaseURL(), ServerDefault());
    EXPECT_EQ(c.CustomerID(), QString());
    EXPECT_EQ(c.NodeName(), QStringLiteral("tovra_client_configuration"));
}

TEST(ClientConfig, FilledGoldenDocument)
{
    TDO_ClientConfig c;
    FillConfig(c);
    // The order of the elements is part of what is pinned. The expected text also shows the blanks
    // round the server URL gone, the ampersand and quotes escaped in the attribute, and the unset
    // address2 and country kept as empty elements. The redeemer's element is taken from its own
    // output, so this comparison fixes its place but not its content.
    EXPECT_EQ(c.SaveTo_String(),
              EnvelopeDoc(QStringLiteral("<tovra_client_configuration>"
                                         "<tovra_client_configuration_branding label_text=\"Exams &amp; &quot;more&quot;\" "
                                         "label_fore_color=\"FF000000\" rect_fill_color=\"80123456\" "
                                         "rect_stroke_color=\"FFE1AF00\"/>"
                                         "<server_base_url>https://events.example:443</server_base_url>"
                                         "<coupon_server_base_url>https://coupons.example:443</coupon_server_base_url>"
                                         "<customer_id>CUST-0042</customer_id>"
                                         "<payment_billing_address><name>Ann Lee</name><address1>1 Elm St.</address1>"
                                         "<address2/><city>Springfield</city><state>IL</state><zip>62701</zip>"
                                         "<country/><email>ann@example.com</email></payment_billing_address>")
                          + ElementOf(*c.CouponRedeemer())
                          + QStringLiteral("</tovra_client_configuration>")));
    // Needed because the redeemer's text is on both sides of the comparison above; this shows that
    // it really is the expected element and not an empty string.
    EXPECT_TRUE(ElementOf(*c.CouponRedeemer()).startsWith(QStringLiteral("<coupon_redeemer")));
}

TEST(ClientConfig, EncipheredRoundTripAndMissingParts)
{
    TDO_ClientConfig c;
    FillConfig(c);
    TMemoryStream bytes;
    ASSERT_TRUE(c.SaveTo_Stream(&bytes, ConfigStartCode()));
    // The tag at the front marks an enciphered stream; the file tests tell enciphered from plain
    // files by it.
    EXPECT_TRUE(bytes.Data().startsWith("TVC1"));
    // Back to the start, so that the read begins at the tag.
    bytes.SetPosition(0);
    TDO_ClientConfig back;
    ASSERT_TRUE(back.LoadFrom_Stream(&bytes, ConfigStartCode()));
    ExpectSameConfig(c, back);

    // A document without the URLs, the customer and the members: their defaults.
    ASSERT_TRUE(back.LoadFrom_String(EnvelopeDoc(QStringLiteral(
        "<tovra_client_configuration><customer_id> C1 </customer_id></tovra_client_configuration>")), QString()));
    // The record still held the filled values from the first read, so the empty texts and default
    // colours below show that a load resets what the document leaves out. Element text is trimmed,
    // " C1 " becoming "C1", whereas attribute text keeps its blanks.
    EXPECT_EQ(back.CustomerID(), QStringLiteral("C1"));
    EXPECT_EQ(back.ServerBaseURL(), ServerDefault());
    EXPECT_EQ(back.CouponServerBaseURL_Stored(), QString());
    EXPECT_EQ(back.BillingAddress()->Name(), QString());
    EXPECT_EQ(back.CouponRedeemer()->InstitutionName(), QString());
    EXPECT_EQ(back.Brand()->Rect_FillColor(), 0xFFE1AF00u);
    EXPECT_EQ(back.Brand()->Label_Text(), QString());
}

TEST(ClientConfig, CouponServerUrlRule)
{
    // stored is what the record holds after the setter; readsAsServer says that the effective
    // getter falls back to the server URL because nothing is stored.
    struct Case { const char* set; const char* stored; bool readsAsServer; };
    // The loopback rule goes by the text, not by the host: the fourth row names another host and
    // has the loopback address in its path, yet the server's URL is stored. Blanks alone count as
    // empty and store nothing.
    const Case cases[] = {
        {"https://coupons.example:443", "https://coupons.example:443", false},
        {"  https://coupons.example:443  ", "https://coupons.example:443", false},
        {"https://127.0.0.1:443", "https://events.example:443", false},     // loopback: the server's URL
        {"http://x/127.0.0.1/", "https://events.example:443", false},
        {"   ", "", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        TDO_ClientConfig config;
        // Set before the coupon URL, because the loopback rows expect this URL to take the coupon
        // URL's place.
        config.SetServerBaseURL(QStringLiteral("https://events.example:443"));
        config.SetCouponServerBaseURL(QString::fromUtf8(c.set));
        EXPECT_EQ(config.CouponServerBaseURL_Stored(), QString::fromUtf8(c.stored)) << c.set;
        EXPECT_EQ(config.CouponServerBaseURL(),
                  c.readsAsServer ? QStringLiteral("https://events.example:443") : QString::fromUtf8(c.stored))
            << c.set;
    }
}

TEST(ClientConfig, MembersReportChangesThroughTheConfiguration)
{
    TDO_ClientConfig c;
    int calls = 0;
    TDOX_Base* sender = nullptr;
    // The handler captures the counter and the sender by reference, so both can be checked after
    // each trigger.
    c.SetOnChanged([&](TDOX_Base* s) { ++calls; sender = s; });

    FillConfig(c);   // setters report nothing
    EXPECT_EQ(calls, 0);
    // The member has no handler of its own in this test. Its report travels through the relay to
    // the configuration, which passes itself on as the sender, not the address.
    c.BillingAddress()->Trigger_OnChanged();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &c);
    c.CouponRedeemer()->Trigger_OnChanged();
    EXPECT_EQ(calls, 2);
    c.Trigger_OnChanged();
    EXPECT_EQ(calls, 3);

    // Resets and copies keep the relays and this handler; a copy has no handler of its own.
    TDO_ClientConfig other;
    // Duplicate copies from its argument into the object it is called on, so this overwrites c
    // with the defaults of other. Together with Initialize and the load below, c goes through
    // three kinds of reset before the next trigger.
    c.Duplicate(&other);
    c.Initialize();
    ASSERT_TRUE(c.LoadFrom_String(other.SaveTo_String(), QString()));
    c.BillingAddress()->Trigger_OnChanged();
    // The count goes from 3 to exactly 4. A lost handler or relay would leave it at 3, and a relay
    // attached a second time would make it 5.
    EXPECT_EQ(calls, 4);
    TDO_ClientConfig copy(c);
    EXPECT_FALSE(static_cast<bool>(copy.OnChanged()));
    EXPECT_EQ(copy.NodeName(), QStringLiteral("tovra_client_configuration"));
    int copyCalls = 0;
    copy.SetOnChanged([&](TDOX_Base*) { ++copyCalls; });
    // The copy's members must relay to the copy. If they still pointed at the source, calls would
    // rise to 5 and copyCalls would stay 0.
    copy.CouponRedeemer()->Trigger_OnChanged();
    EXPECT_EQ(copyCalls, 1);
    EXPECT_EQ(calls, 4);
}

TEST(ClientConfig, CopyKeepsStoredTexts)
{
    TDO_ClientConfig c;
    FillConfig(c);
    TDO_ClientConfig copy(c);
    ExpectSameConfig(c, copy);
    // Different pointers mean that the copy owns its own address object, so a change to one does
    // not reach the other.
    EXPECT_NE(copy.BillingAddress(), c.BillingAddress());

    // Any record may be handed to Duplicate. One of another class has no matching fields, so the
    // target falls back to its defaults rather than keeping its old values.
    TDO_ClientConfig_Branding brand;
    copy.Duplicate(&brand);   // another class: reset to defaults, name kept
    EXPECT_EQ(copy.NodeName(), QStringLiteral("tovra_client_configuration"));
    EXPECT_EQ(copy.CustomerID(), QString());
    EXPECT_EQ(copy.ServerBaseURL(), ServerDefault());
}

TEST(ClientConfig, AServerForTheRunIsUsedButNeverStored)
{
    TDO_ClientConfig c;
    FillConfig(c);
    const QString stored = QStringLiteral("https://events.example:443");
    // The run's server lies over the stored one: ServerBaseURL gives it, trimmed, while
    // ServerBaseURL_Stored and the written document keep the stored URL. Its port number occurs in
    // no other URL here, so searching the output for those digits reveals a leak.
    c.SetServerBaseURL_ForRun(QStringLiteral(" http://127.0.0.1:8470 "));
    EXPECT_EQ(c.ServerBaseURL(), QStringLiteral("http://127.0.0.1:8470"));
    EXPECT_EQ(c.ServerBaseURL_Stored(), stored);
    EXPECT_TRUE(c.SaveTo_String().contains(QStringLiteral("<server_base_url>") + stored + QStringLiteral("<")));
    EXPECT_FALSE(c.SaveTo_String().contains(QStringLiteral("8470")));

    // The fee information's loopback coupon server stands for the event server: the run's
    // server is asked, the stored event-server URL is what the record holds.
    struct Case {
        const char* set;
        const char* reads;
    };
    // An effective coupon URL follows the run's server when nothing is stored or when the stored
    // URL equals the stored event server's. The loopback row becomes that second case, since the
    // setter rule puts the event server's URL in its place. A coupon server of its own, as in the
    // last row, is left alone.
    const Case cases[] = {
        {"https://127.0.0.1:443", "http://127.0.0.1:8470"},
        {"", "http://127.0.0.1:8470"},
        {"https://events.example:443", "http://127.0.0.1:8470"},
        {"https://coupons.example:443", "https://coupons.example:443"},
    };
    for (const Case& k : cases) {
        c.SetCouponServerBaseURL(QString::fromUtf8(k.set));
        EXPECT_EQ(c.CouponServerBaseURL(), QString::fromUtf8(k.reads)) << k.set;
        EXPECT_FALSE(c.SaveTo_String().contains(QStringLiteral("8470"))) << k.set;
    }

    // Resets, reads and copies leave the run's server alone; a copy does not take it.
    c.Initialize();
    EXPECT_EQ(c.ServerBaseURL(), QStringLiteral("http://127.0.0.1:8470"));
    // The reset does reach the stored URL, which is back at the installation's default although
    // ServerBaseURL still gives the run's server.
    EXPECT_EQ(c.ServerBaseURL_Stored(), ServerDefault());
    ASSERT_TRUE(c.LoadFrom_String(EnvelopeDoc(QStringLiteral(
        "<tovra_client_configuration><server_base_url>https://file.example</server_base_url>"
        "</tovra_client_configuration>")), QString()));
    EXPECT_EQ(c.ServerBaseURL(), QStringLiteral("http://127.0.0.1:8470"));
    EXPECT_EQ(c.ServerBaseURL_Stored(), QStringLiteral("https://file.example"));
    TDO_ClientConfig copy(c);
    // The copy has taken the stored URL, and with no server for the run lying over it, that is
    // what it reads.
    EXPECT_EQ(copy.ServerBaseURL(), QStringLiteral("https://file.example"));

    // Blanks are trimmed to nothing, and an empty server for the run lifts the override, so the
    // stored URL shows through again.
    c.SetServerBaseURL_ForRun(QStringLiteral("  "));
    EXPECT_EQ(c.ServerBaseURL(), QStringLiteral("https://file.example"));
}

TEST(ClientConfig, ModeTexts)
{
    EXPECT_EQ(TDO_ClientConfig::Mode_ToString(TDO_ClientConfig::mEval), QStringLiteral("Eval"));
    EXPECT_EQ(TDO_ClientConfig::Mode_ToString(TDO_ClientConfig::mLive), QStringLiteral("Live"));
    // Beta has no text of its own, so it does not survive a round trip: mBeta is written as "Live"
    // and read back as mLive.
    EXPECT_EQ(TDO_ClientConfig::Mode_ToString(TDO_ClientConfig::mBeta), QStringLiteral("Live"));
    EXPECT_EQ(TDO_ClientConfig::Mode_FromString(QStringLiteral("eVaL")), TDO_ClientConfig::mEval);
    // Reading ignores case but does not trim, so the trailing blank is enough to miss "Eval".
    // Unmatched texts give mLive.
    EXPECT_EQ(TDO_ClientConfig::Mode_FromString(QStringLiteral("Eval ")), TDO_ClientConfig::mLive);
    EXPECT_EQ(TDO_ClientConfig::Mode_FromString(QStringLiteral("Beta")), TDO_ClientConfig::mLive);
}

// ---------------------------------------------------------------------------------------
// The configuration file

class ConfigFile : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
    // unusable folder. Each test gets a fresh fixture, and QTemporaryDir removes the folder with
    // its contents at the end.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Folder() const { return FDir.path(); }   // no trailing separator
    // The file name must match the one the tests pass to TDO_ClientConfig_FileOnDisk, because the
    // byte helpers look here for what that object reads and writes.
    QString Path() const { return FDir.path() + QStringLiteral("/TovraPraxen.xml"); }
    QTemporaryDir FDir;
};

TEST_F(ConfigFile, ConstructionDefaults)
{
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    // The folder is held with a trailing separator whichever way it was given, so that the file
    // name can be appended directly; the second object checks that an existing separator is not
    // doubled.
    EXPECT_EQ(file.Folder(), Folder() + QStringLiteral("/"));
    EXPECT_EQ(file.FQFilename(), Path());
    EXPECT_EQ(file.EncryptionKey(), ConfigStartCode());
    EXPECT_EQ(file.EncryptionKey().size(), 10);
    EXPECT_TRUE(file.AlwaysEncrypt());
    EXPECT_TRUE(file.AutoSave());

    TDO_ClientConfig_FileOnDisk trailing(QStringLiteral("a.xml"), Folder() + QStringLiteral("/"));
    EXPECT_EQ(trailing.Folder(), Folder() + QStringLiteral("/"));

    // Without a folder argument the user's configuration folder applies. This object is just asked
    // for its folder, as a Load or Save would work on real files there.
    TDO_ClientConfig_FileOnDisk defaulted(QStringLiteral("TovraPraxen.xml"));
    EXPECT_EQ(defaulted.Folder(), TDO_ClientConfig::ConfigFolder());
    EXPECT_TRUE(TDO_ClientConfig::ConfigFolder().endsWith(QStringLiteral("/Tovra/")));

    // An empty name would make the full path the folder itself, so both operations refuse and the
    // folder stays empty.
    TDO_ClientConfig_FileOnDisk unnamed(QString(), Folder());
    EXPECT_FALSE(unnamed.Load());
    EXPECT_FALSE(unnamed.Save());
    EXPECT_TRUE(QDir(Folder()).isEmpty());
}

TEST_F(ConfigFile, LoadResultsByFileKind)
{
    TDO_ClientConfig source;
    FillConfig(source);
    const QByteArray plain = source.SaveTo_String(QString()).toUtf8();
    TMemoryStream enciphered;
    ASSERT_TRUE(source.SaveTo_Stream(&enciphered, ConfigStartCode()));
    TMemoryStream otherCode;
    ASSERT_TRUE(source.SaveTo_Stream(&otherCode, TInstallationSettings::Instance().ExchangeStartCode));
    // As another writer writes the file: raw characters XML 1.0 cannot hold in the billing
    // name, which reading drops as our writer would have.
    auto encipheredRaw = [&](const QByteArray& raw) {
        // Works on a copy, so plain stays usable for the other rows. The name is swapped in the
        // finished document and enciphered afterwards, which means the record's own writer never
        // gets to handle the raw characters.
        QByteArray doc = plain;
        EXPECT_TRUE(doc.contains("Ann Lee"));
        doc.replace("Ann Lee", raw);
        TMemoryStream in(doc), out;
        EXPECT_TRUE(TquilCryptoStreamTool::Encrypt(&in, &out, ConfigStartCode()));
        return out.Data();
    };
    // Written by hand: a bare "&" is no XML.
    QByteArray bareAmpersand = plain;
    bareAmpersand.replace("CUST-0042", "CUST&0042");

    using F = TDO_ClientConfig_FileOnDisk;
    // exists tells a missing file from an empty one, as both rows have no bytes. keyCleared marks
    // a plain document, whose successful load empties the encryption key.
    struct Case {
        const char* name;
        bool exists;
        QByteArray bytes;
        bool loads;
        bool keyCleared;
        F::TLoadResult result;
    };
    // The rows separate three outcomes: no file, a file that loads, and a file that is there but
    // gives no configuration. The last covers broken XML, a wrong start code, cut or absent cipher
    // data and a well-formed document holding another record. In the form feed row the literal is
    // split because "\x0CA" would be read as one longer hex escape, the A being a hex digit.
    const Case cases[] = {
        {"missing", false, QByteArray(), false, false, F::lrMissing},
        {"plain", true, plain, true, true, F::lrLoaded},
        {"enciphered", true, enciphered.Data(), true, false, F::lrLoaded},
        {"raw U+0001 in the billing name", true, encipheredRaw("Ann\x01 Lee"), true, false, F::lrLoaded},
        {"raw U+000C in the billing name", true, encipheredRaw("\x0C" "Ann Lee\x0C"), true, false, F::lrLoaded},
        {"bare ampersand by hand", true, bareAmpersand, false, false, F::lrUnreadable},
        {"other_start_code", true, otherCode.Data(), false, false, F::lrUnreadable},
        {"garbage", true, QByteArray("\x01\x02 not a configuration \xff\xfe"), false, false, F::lrUnreadable},
        {"truncated_cipher", true, enciphered.Data().left(40), false, false, F::lrUnreadable},
        {"tag_only", true, QByteArray("TVC1"), false, false, F::lrUnreadable},
        {"empty", true, QByteArray(), false, false, F::lrUnreadable},
        {"other_record", true, EnvelopeDoc(QStringLiteral("<tovra_client_configuration_branding/>")).toUtf8(), false, true,
         F::lrUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file of the row before, so the outcome does not depend on the order of
        // the rows.
        QFile::remove(Path());
        if (c.exists) {
            ASSERT_TRUE(WriteBytes(Path(), c.bytes));
        }
        TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
        // Marks the configuration before the load: a successful load has to replace this value and
        // a failed one has to keep it.
        file.Config()->SetCustomerID(QStringLiteral("before"));
        file.Config()->SetCouponServerBaseURL(QStringLiteral("https://coupons.before:443"));

        EXPECT_EQ(file.Load(), c.loads);
        EXPECT_EQ(file.LastLoad(), c.result);
        // The coupon server URL never survives a load, whatever its outcome.
        EXPECT_EQ(file.Config()->CouponServerBaseURL_Stored(), QString());
        EXPECT_EQ(file.Config()->CouponServerBaseURL(), file.Config()->ServerBaseURL());
        if (c.loads) {
            EXPECT_EQ(file.Config()->CustomerID(), QStringLiteral("CUST-0042"));
            EXPECT_EQ(file.Config()->ServerBaseURL(), QStringLiteral("https://events.example:443"));
            EXPECT_EQ(file.Config()->BillingAddress()->EMail(), QStringLiteral("ann@example.com"));
            EXPECT_EQ(file.Config()->BillingAddress()->Name(), QStringLiteral("Ann Lee"));
            EXPECT_EQ(file.Config()->CouponRedeemer()->InstitutionName(), QStringLiteral("Erewhon University"));
        } else {
            // A file that cannot be read leaves the configuration as it was.
            EXPECT_EQ(file.Config()->CustomerID(), QStringLiteral("before"));
        }
        // The && binds tighter than the ?:, so an empty key is expected just when the load
        // succeeded and the file was plain. The other_record row is plain but fails, so its key
        // must still be the start code.
        EXPECT_EQ(file.EncryptionKey(), c.loads && c.keyCleared ? QString() : ConfigStartCode());
    }
}

// A file that is there but does not load is the user's: no save replaces it; it is set
// aside beside itself under a name that says so, bytes unchanged, never over an earlier
// kept copy, and only then is a new file written. Later loads leave the kept copies be.
TEST_F(ConfigFile, AFileThatDoesNotLoadIsKeptBesideAndNeverOverwritten)
{
    // The time is handed in, which makes the kept name predictable: the day, then the time of day
    // with two digits for each part, so 14, 7 and 9 become 140709.
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    const QString stem = Path() + QStringLiteral(".unreadable-20240305-140709");
    const QByteArray handMade = EnvelopeDoc(QStringLiteral("<tovra_client_configuration><customer_id>A&B</customer_id>"
                                                           "</tovra_client_configuration>")).toUtf8();
    ASSERT_TRUE(WriteBytes(Path(), handMade));

    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    EXPECT_FALSE(file.Load());
    EXPECT_EQ(file.LastLoad(), TDO_ClientConfig_FileOnDisk::lrUnreadable);
    // The refusal follows from the lrUnreadable outcome of the load before it; after lrMissing a
    // save would go ahead.
    EXPECT_FALSE(file.Save());
    file.Config()->Trigger_OnChanged();             // an autosave is refused the same way
    EXPECT_EQ(ReadBytes(Path()), handMade);

    // The file is moved, not copied, and its new full path is returned. With the original name
    // free again the object accepts saves, which the Save further down shows.
    EXPECT_EQ(file.KeepUnreadableFile(at), stem);
    EXPECT_EQ(ReadBytes(stem), handMade);
    EXPECT_FALSE(QFileInfo::exists(Path()));
    EXPECT_EQ(file.KeepUnreadableFile(at), QString());   // nothing left to keep
    ASSERT_TRUE(file.Save());
    EXPECT_TRUE(ReadBytes(Path()).startsWith("TVC1"));

    // Two more unreadable files set aside in the same second, one name already taken by a
    // file of the user's: each gets a name of its own, nothing is replaced.
    ASSERT_TRUE(WriteBytes(stem + QStringLiteral("-3"), "the user's own"));
    // The second text begins with the tag of an enciphered file, so the tag alone must not be
    // enough to count as readable.
    const QByteArray garbage[] = {QByteArray("garbage one"), QByteArray("TVC1 garbage two")};
    const QString expected[] = {stem + QStringLiteral("-2"), stem + QStringLiteral("-4")};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WriteBytes(Path(), garbage[i]));
        // A new object for each round, as at a new start of the program, so nothing learned in the
        // round before can help.
        TDO_ClientConfig_FileOnDisk next(QStringLiteral("TovraPraxen.xml"), Folder());
        EXPECT_FALSE(next.Load());
        EXPECT_EQ(next.KeepUnreadableFile(at), expected[i]);
        EXPECT_EQ(ReadBytes(expected[i]), garbage[i]);
        ASSERT_TRUE(next.Save());
    }
    EXPECT_EQ(ReadBytes(stem), handMade);
    EXPECT_EQ(ReadBytes(stem + QStringLiteral("-3")), QByteArray("the user's own"));

    // When it cannot be set aside (here: the kept name would be longer than a file name
    // may be), it stays where it is and no save replaces it.
    const QString longName = QString(240, QChar(u'c'));
    ASSERT_TRUE(WriteBytes(Folder() + QLatin1Char('/') + longName, handMade));
    TDO_ClientConfig_FileOnDisk stuck(longName, Folder());
    EXPECT_FALSE(stuck.Load());
    EXPECT_EQ(stuck.KeepUnreadableFile(at), QString());
    EXPECT_FALSE(stuck.Save());
    EXPECT_EQ(ReadBytes(Folder() + QLatin1Char('/') + longName), handMade);
    // Taken away so that the complete listing at the end of the test holds just the configuration
    // file and the kept copies.
    ASSERT_TRUE(QFile::remove(Folder() + QLatin1Char('/') + longName));

    // A file that loads, or none, has nothing to keep.
    TDO_ClientConfig_FileOnDisk fine(QStringLiteral("TovraPraxen.xml"), Folder());
    EXPECT_TRUE(fine.Load());
    EXPECT_EQ(fine.KeepUnreadableFile(at), QString());
    ASSERT_TRUE(fine.Save());
    // The whole listing is compared, hidden entries included, so a leftover temporary or an extra
    // kept copy would also fail the test. Sorting by name fixes the order.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("TovraPraxen.xml"), QFileInfo(stem).fileName(),
                           QFileInfo(stem).fileName() + QStringLiteral("-2"),
                           QFileInfo(stem).fileName() + QStringLiteral("-3"),
                           QFileInfo(stem).fileName() + QStringLiteral("-4")}));
}

TEST_F(ConfigFile, SaveCreatesTheFolderAndEnciphers)
{
    // Neither of the two folder levels exists yet, so the save has to create the path and not just
    // the last part.
    const QString folder = Folder() + QStringLiteral("/Documents/Tovra");
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), folder);
    EXPECT_FALSE(file.Load());
    ASSERT_TRUE(file.Save());   // what the main window does after a failed load
    const QByteArray bytes = ReadBytes(folder + QStringLiteral("/TovraPraxen.xml"));
    EXPECT_TRUE(bytes.startsWith("TVC1"));
    // The element name would be readable in a plain document; its absence shows that the text
    // behind the tag is enciphered.
    EXPECT_FALSE(bytes.contains("tovra_client_configuration"));

    FillConfig(*file.Config());
    ASSERT_TRUE(file.Save());
    // A second object is used so that the values compared come from the disk and not from the
    // memory of the one that saved them.
    TDO_ClientConfig_FileOnDisk again(QStringLiteral("TovraPraxen.xml"), folder);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.EncryptionKey(), ConfigStartCode());
    TDO_ClientConfig expected;
    FillConfig(expected);
    expected.SetCouponServerBaseURL(QString());   // cleared by the load
    ExpectSameConfig(expected, *again.Config());
}

TEST_F(ConfigFile, PlainFileIsEncipheredAtTheNextSave)
{
    // Written by hand: no server URL, so the default applies.
    ASSERT_TRUE(WriteBytes(Path(), EnvelopeDoc(QStringLiteral(
        "<tovra_client_configuration><customer_id>HAND-1</customer_id></tovra_client_configuration>")).toUtf8()));
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(file.Config()->CustomerID(), QStringLiteral("HAND-1"));
    EXPECT_EQ(file.Config()->ServerBaseURL(), ServerDefault());
    // A plain file leaves the key empty, so it is AlwaysEncrypt that makes the next save encipher
    // anyway.
    EXPECT_EQ(file.EncryptionKey(), QString());
    EXPECT_FALSE(ReadBytes(Path()).startsWith("TVC1"));   // not rewritten by the load

    ASSERT_TRUE(file.Save());
    EXPECT_TRUE(ReadBytes(Path()).startsWith("TVC1"));
    TDO_ClientConfig check;
    // Reading with the installation's start code shows which code that save used, although the
    // object's own key was empty.
    ASSERT_TRUE(check.LoadFrom_File(Path(), ConfigStartCode()));
    EXPECT_EQ(check.CustomerID(), QStringLiteral("HAND-1"));

    // Without AlwaysEncrypt and without a key the file stays plain.
    file.SetAlwaysEncrypt(false);
    ASSERT_TRUE(file.Save());
    EXPECT_TRUE(ReadBytes(Path()).startsWith(kDecl.toUtf8()));
}

TEST_F(ConfigFile, ASaveWithARunServerKeepsTheStoredUrl)
{
    TDO_ClientConfig written;
    written.SetServerBaseURL(QStringLiteral("https://events.example:443"));
    written.SetCustomerID(QStringLiteral("C-9"));
    // Written through the record itself, so the starting file does not depend on the save logic
    // under test.
    ASSERT_TRUE(written.SaveTo_File(Path(), ConfigStartCode()));

    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    ASSERT_TRUE(file.Load());
    file.Config()->SetServerBaseURL_ForRun(QStringLiteral("http://127.0.0.1:8470"));
    // Comes after the load because a load clears the coupon URL. As a loopback URL it is stored as
    // the event server's stored URL, which is what the file must show below, and not the run's
    // server.
    file.Config()->SetCouponServerBaseURL(QStringLiteral("http://127.0.0.1:8470"));   // from the fee reply
    file.Config()->BillingAddress()->SetName(QStringLiteral("Ann"));
    // No explicit Save follows: AutoSave is on by default, so this report and the next one write
    // the file.
    file.Config()->BillingAddress()->Trigger_OnChanged();
    file.Config()->CouponRedeemer()->Trigger_OnChanged();

    TDO_ClientConfig check;
    ASSERT_TRUE(check.LoadFrom_File(Path(), ConfigStartCode()));
    EXPECT_EQ(check.ServerBaseURL(), QStringLiteral("https://events.example:443"));
    EXPECT_EQ(check.CouponServerBaseURL_Stored(), QStringLiteral("https://events.example:443"));
    EXPECT_EQ(check.BillingAddress()->Name(), QStringLiteral("Ann"));
    EXPECT_EQ(check.CustomerID(), QStringLiteral("C-9"));
}

int ModeBits(const QString& path)
{
    struct stat st {};
    // The mask drops the file type bits and keeps the permissions: 0100600 & 07777 is 0600. The
    // result -1 for a failed stat equals no valid mode, so a missing file cannot pass a
    // comparison.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST_F(ConfigFile, TheFileIsOwnerOnlyInAnOwnerOnlyFolder)
{
    struct Case {
        const char* name;
        bool folderExists;   // 0755, with a 0644 file from an older version
    };
    const Case cases[] = {{"new folder", false}, {"open folder and file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Folder() + QStringLiteral("/") + QString::fromLatin1(c.name);
        const QString path = folder + QStringLiteral("/TovraPraxen.xml");
        // The mask is set to a known value so that the starting modes do not depend on the user's
        // own: 0777 without 022 gives 0755 for the folder, and 0666 without 022 gives 0644 for the
        // file.
        const mode_t oldMask = ::umask(022);
        if (c.folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(WriteBytes(path, "old"));
            ASSERT_EQ(ModeBits(folder), 0755);
            ASSERT_EQ(ModeBits(path), 0644);
        }
        TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), folder);
        file.Config()->BillingAddress()->SetEMail(QStringLiteral("ann@example.com"));
        // The result is held back so that the process-wide umask is restored before an assertion
        // can leave the test.
        const bool saved = file.Save();
        ::umask(oldMask);
        ASSERT_TRUE(saved);
        // In the second case both entries already existed with wider modes, so the save must
        // tighten them and not merely create new ones correctly.
        EXPECT_EQ(ModeBits(folder), 0700);
        EXPECT_EQ(ModeBits(path), 0600);
        EXPECT_TRUE(ReadBytes(path).startsWith("TVC1"));
        // Saving again keeps it so.
        ASSERT_TRUE(file.Save());
        EXPECT_EQ(ModeBits(path), 0600);
    }
}

TEST_F(ConfigFile, StaleTemporariesOfInterruptedSavesAreRemoved)
{
    const QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray kCopy("TVC1 a whole enciphered copy");
    auto put = [&](const QString& name, const QByteArray& bytes, QFileDevice::Permissions perms) {
        const QString path = Folder() + QLatin1Char('/') + name;
        EXPECT_TRUE(WriteBytes(path, bytes)) << name.toStdString();
        // Set explicitly after writing, since the mode of a newly created file depends on the
        // umask, and the cleaning looks at the permissions.
        EXPECT_TRUE(QFile::setPermissions(path, perms)) << name.toStdString();
    };
    // What a save killed between writing its temporary and renaming it leaves: this
    // version's temporary, and one of an earlier version's (Qt's: the file's name, "." and
    // six random letters; owner-only; an enciphered or XML document).
    int planted = 0;
    auto plantStale = [&] {
        static const char* const kOld[] = {"qWeRtY", "AbCdEf", "xYZzyX", "mNbVcX"};
        // The counter runs on over all calls, so two calls in a row get different old-style names
        // and both kinds of content: an even n writes an enciphered copy, an odd n the start of an
        // XML document behind a byte order mark. From n = 4 the names repeat, by which time the
        // earlier files have been cleaned away.
        const int n = planted++;
        const QString fresh = TSaveFileStream::TemporaryNameFor(QStringLiteral("TovraPraxen.xml"));
        const QString old = QStringLiteral("TovraPraxen.xml.") + QLatin1String(kOld[n % 4]);
        put(fresh, QByteArray("TVC1 half"), kOwner);
        put(old, n % 2 ? QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><Tovra") : kCopy, kOwner);
        return QStringList{fresh, old};
    };
    // What a user may keep beside the file, most of it an owner-only copy of the
    // configuration, and lookalikes of either form: all stay.
    const struct {
        // Most rows miss the form of a temporary in one respect: length, a digit or hyphen among
        // the letters, another base name, a missing dot, wider permissions, or content that is no
        // configuration. The three spellings of "backup" have six letters, fitting content and
        // owner-only access, and must stay all the same.
        const char* Name;
        QByteArray Bytes;
        bool OwnerOnly;
    } others[] = {
        {"TovraPraxen.xml.backup", kCopy, true},   {"TovraPraxen.xml.Backup", kCopy, true},
        {"TovraPraxen.xml.BACKUP", kCopy, true},   {"TovraPraxen.xml.orig12", kCopy, true},
        {"TovraPraxen.xml.bak", kCopy, true},      {"TovraPraxen.xml.AbCdE", kCopy, true},
        {"TovraPraxen.xml.AbCdEfG", kCopy, true},  {"TovraPraxen.xml.Ab-dEf", kCopy, true},
        {"TovraPraxen.xml.AbCd3f", kCopy, true},   {"TovraPraxen.xml.QwErTy", kCopy, false},
        {"TovraPraxen.xml.ZxCvBn", "notes", true}, {"TovraPraxen.xml.PoIuYt", QByteArray(), true},
        {"Other.xml.AbCdEf", kCopy, true},         {"TovraPraxen.xmlXAbCdEf", kCopy, true},
        {".TovraPraxen.xml.tovra-partial-short", kCopy, true},
        {".TovraPraxen.xml.tovra-partial-AbCdEfG!", kCopy, true},
        {".Other.xml.tovra-partial-AbCdEfGh", kCopy, true},
        {"TovraPraxen.xml.tovra-partial-AbCdEfGh", kCopy, true},
        {"notes.txt", "keep", true},
    };
    auto plant = [&] {
        // Called twice so that one cleaning has to remove several leftovers of both kinds, not
        // just the first it meets.
        const QStringList stale = plantStale() + plantStale();
        for (const auto& o : others)
            put(QString::fromLatin1(o.Name), o.Bytes,
                o.OwnerOnly ? kOwner : kOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        EXPECT_TRUE(QDir().mkpath(Folder() + QStringLiteral("/TovraPraxen.xml.Folder")));
        EXPECT_TRUE(QDir().mkpath(Folder() + QStringLiteral("/.TovraPraxen.xml.tovra-partial-F0lder12")));
        // The link outlives the cleaning of the previous round, and QFile::link fails if the name
        // is already there. mkpath has no such problem, as it succeeds for folders that exist.
        QFile::remove(Folder() + QStringLiteral("/TovraPraxen.xml.LiNkEd"));
        EXPECT_TRUE(QFile::link(Folder() + QStringLiteral("/notes.txt"), Folder() + QStringLiteral("/TovraPraxen.xml.LiNkEd")));
        return stale;
    };
    auto expectOnlyOursGone = [&](const QStringList& stale) {
        // Hidden is needed because the newer temporaries begin with a dot; without it they would
        // be absent from the list whether removed or not.
        const QStringList left = QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : stale)
            EXPECT_FALSE(left.contains(name)) << name.toStdString();
        for (const auto& o : others) {
            EXPECT_TRUE(left.contains(QString::fromLatin1(o.Name))) << o.Name;
            EXPECT_EQ(ReadBytes(Folder() + QLatin1Char('/') + QString::fromLatin1(o.Name)), o.Bytes) << o.Name;
        }
        EXPECT_TRUE(left.contains(QStringLiteral("TovraPraxen.xml.Folder")));
        EXPECT_TRUE(left.contains(QStringLiteral("TovraPraxen.xml.LiNkEd")));
        EXPECT_TRUE(left.contains(QStringLiteral(".TovraPraxen.xml.tovra-partial-F0lder12")));
        // The folder's name has the exact form of a temporary, so the name test accepts it. That
        // it is still there shows that cleaning also looks at the kind of entry, and a count of 1
        // shows that the lookalikes fail the name test.
        EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const QString& n) {
                      return TSaveFileStream::IsTemporaryName(n, QStringLiteral("TovraPraxen.xml"));
                  }), 1);   // the folder
    };

    // The start-up's load, with no file yet.
    QStringList stale = plant();
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    // The load reports failure as there is no file, but the cleaning must have taken place even
    // so.
    EXPECT_FALSE(file.Load());
    expectOnlyOursGone(stale);

    // The next save.
    stale = plant();
    ASSERT_TRUE(file.Save());
    expectOnlyOursGone(stale);
    EXPECT_TRUE(QFileInfo::exists(Path()));

    // A load of an existing file.
    stale = plant();
    // Kept to show that a load which cleans up around the file leaves the file's own bytes alone.
    const QByteArray before = ReadBytes(Path());
    TDO_ClientConfig_FileOnDisk again(QStringLiteral("TovraPraxen.xml"), Folder());
    EXPECT_TRUE(again.Load());
    expectOnlyOursGone(stale);
    EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(ConfigFile, ChangeReportsSaveOnlyWithAutoSave)
{
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    file.SetAutoSave(false);
    file.Config()->BillingAddress()->SetName(QStringLiteral("Ann"));
    // Three routes are tried, both members and the configuration itself, and none may create the
    // file while AutoSave is off.
    file.Config()->BillingAddress()->Trigger_OnChanged();
    file.Config()->CouponRedeemer()->Trigger_OnChanged();
    file.Config()->Trigger_OnChanged();
    EXPECT_FALSE(QFileInfo::exists(Path()));

    file.SetAutoSave(true);
    file.Config()->SetCustomerID(QStringLiteral("C-7"));   // a property change alone saves nothing
    EXPECT_FALSE(QFileInfo::exists(Path()));
    file.Config()->BillingAddress()->Trigger_OnChanged();
    ASSERT_TRUE(QFileInfo::exists(Path()));
    TDO_ClientConfig check;
    ASSERT_TRUE(check.LoadFrom_File(Path(), ConfigStartCode()));
    // The name was set while AutoSave was off and the customer number without a report. Both are
    // in the file because a save writes the whole configuration, not just the member that
    // reported.
    EXPECT_EQ(check.BillingAddress()->Name(), QStringLiteral("Ann"));
    EXPECT_EQ(check.CustomerID(), QStringLiteral("C-7"));

    file.Config()->CouponRedeemer()->SetZip(QStringLiteral("81009"));
    file.Config()->CouponRedeemer()->Trigger_OnChanged();
    ASSERT_TRUE(check.LoadFrom_File(Path(), ConfigStartCode()));
    EXPECT_EQ(check.CouponRedeemer()->Zip(), QStringLiteral("81009"));
}

TEST_F(ConfigFile, FailedSaveLeavesTheOldFileReadable)
{
    TDO_ClientConfig_FileOnDisk file(QStringLiteral("TovraPraxen.xml"), Folder());
    file.Config()->SetCustomerID(QStringLiteral("OLD"));
    ASSERT_TRUE(file.Save());
    const QByteArray before = ReadBytes(Path());
    // The existing file is already larger than the limit set below, so it could not have been
    // written under that limit.
    ASSERT_GT(before.size(), 64);

    // The next save fails while writing: the system refuses files beyond 64 bytes.
    file.Config()->SetCustomerID(QStringLiteral("NEW"));
    // Makes the new document far longer than 64 bytes, so the limit is sure to be hit during the
    // write.
    file.Config()->Brand()->SetLabel_Text(QString(400, QChar(u'x')));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // Lowers the soft limit alone. The hard limit stays as it was, so an ordinary process may
    // raise the soft one again afterwards.
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // Kept in a variable and judged after the limit is lifted, because the limit holds for the
    // whole process, including any result file the test framework writes.
    const bool ok = file.Save();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadBytes(Path()), before);
    // Hidden entries are listed too, so a half-written temporary left behind by the failed save
    // would be noticed.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("TovraPraxen.xml")});
    TDO_ClientConfig_FileOnDisk reread(QStringLiteral("TovraPraxen.xml"), Folder());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Config()->CustomerID(), QStringLiteral("OLD"));

    // A folder that cannot be made fails too, and leaves nothing behind.
    ASSERT_TRUE(WriteBytes(Folder() + QStringLiteral("/blocker"), "x"));
    // A component of the path is an ordinary file, so the folder below it cannot be created and
    // the save has to fail before it writes anything.
    TDO_ClientConfig_FileOnDisk blocked(QStringLiteral("TovraPraxen.xml"), Folder() + QStringLiteral("/blocker/sub"));
    EXPECT_FALSE(blocked.Save());
}

} // namespace
