/*
 * Checks that the configuration records turn into exact XML text and back, and what they do with
 * missing or malformed values. The expected text is put together from shared pieces: PlainDoc adds
 * the byte order mark, the declaration and the root, and the default fee element serves both the
 * fee record alone and the whole configuration. Setters tidy their input, while loading first
 * resets a record to its defaults and then takes over what the XML holds. The random source is
 * replaced for part of one test and has to be put back there, because it is shared by the whole
 * process.
 */
#include "model/O_TVServer_Config.h"

#include "foundation/Zolt_Application_Version.h"

#include <QDir>
#include <QMap>
#include <vector>
#include <gtest/gtest.h>
#include <ostream>

// Has to stay outside the unnamed namespace: GoogleTest finds it through the argument's type, and
// QString lives in the global namespace. With it, failures show readable text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Saved text begins with this character, so the expected text needs it too.
const QString kBom = QString(QChar(0xFEFF));
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>");

// Builds both expected output and input. "Configuration" is the root name that SaveTo_String uses
// when it is given none.
QString PlainDoc(const QString& record)
{
    return kBom + kDecl + QStringLiteral("<Configuration>") + record + QStringLiteral("</Configuration>");
}

// Written without any white space between the elements, because the saved text is compared
// character for character. A changed default, name or order has to be changed here as well.
const QString kDefaultFeeElement = QStringLiteral(
    "<payment_processing payment_processor=\"Stripe LIVE\">"
    "<create_event_fee_in_cents>500</create_event_fee_in_cents>"
    "<create_event_description>Tovra Event Fee</create_event_description>"
    "<upload_file_fee_in_cents>100</upload_file_fee_in_cents>"
    "<upload_file_description>Tovra Upload Fee</upload_file_description>"
    "<coupon_server_base_url>https://127.0.0.1:443</coupon_server_base_url>"
    "</payment_processing>");

// ---------------------------------------------------------------------------------------
// Fee information

TEST(FeeInformation, DefaultsGolden)
{
    // Nothing is set, so this fixes the defaults along with the layout.
    TDO_Config_Payment fee;
    EXPECT_EQ(fee.SaveTo_String(), PlainDoc(kDefaultFeeElement));
}

TEST(FeeInformation, FilledRoundTripThroughTheReplyStream)
{
    TDO_Config_Payment fee;
    fee.SetProcessor(ppStripeTest);
    fee.SetCreateEvent_FeeInCents(250);
    // The ampersand shows that text is escaped on saving, as &amp;amp;, and turned back on
    // loading.
    fee.SetCreateEvent_Description(QStringLiteral("Exam & Event"));
    // Zero is a real fee. It must be written and read back as 0 and not be taken for a missing
    // value, which would give 100.
    fee.SetUploadFile_FeeInCents(0);
    fee.SetUploadFile_Description(QStringLiteral("Upload"));
    // The setter trims the blanks at both ends, so they never reach the saved text.
    fee.SetCouponServerBaseURL(QStringLiteral("  https://coupons.example:8443  "));
    EXPECT_EQ(fee.CouponServerBaseURL(), QStringLiteral("https://coupons.example:8443"));
    EXPECT_EQ(fee.SaveTo_String(),
              PlainDoc(QStringLiteral("<payment_processing payment_processor=\"Stripe Test\">"
                                      "<create_event_fee_in_cents>250</create_event_fee_in_cents>"
                                      "<create_event_description>Exam &amp; Event</create_event_description>"
                                      "<upload_file_fee_in_cents>0</upload_file_fee_in_cents>"
                                      "<upload_file_description>Upload</upload_file_description>"
                                      "<coupon_server_base_url>https://coupons.example:8443</coupon_server_base_url>"
                                      "</payment_processing>")));

    // The agent reads the plain reply body from a stream; the root's name does not matter.
    TMemoryStream body(fee.SaveTo_String(QStringLiteral("FeeReply")).toUtf8());
    TDO_Config_Payment back;
    ASSERT_TRUE(back.LoadFrom_Stream(&body));
    EXPECT_EQ(back.Processor(), ppStripeTest);
    EXPECT_EQ(back.CreateEvent_FeeInCents(), 250);
    EXPECT_EQ(back.CreateEvent_Description(), QStringLiteral("Exam & Event"));
    EXPECT_EQ(back.UploadFile_FeeInCents(), 0);
    EXPECT_EQ(back.UploadFile_Description(), QStringLiteral("Upload"));
    EXPECT_EQ(back.CouponServerBaseURL(), QStringLiteral("https://coupons.example:8443"));

    // A copy keeps the element's name besides the values; otherwise it would be saved under
    // another element.
    TDO_Config_Payment copy(back);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("payment_processing"));
    EXPECT_EQ(copy.SaveTo_String(), back.SaveTo_String());
}

TEST(FeeInformation, MissingOrBadItemsKeepTheirDefaults)
{
    struct Case { const char* element; qint32 createFee; qint32 uploadFee; TquilPaymentProcessor processor; };
    // A fee counts only if its whole text, apart from blanks around it, is a number that fits 32
    // bits: " 75 " gives 75 and "-5" gives -5, while "12x", "1.5" and 99999999999 (more than
    // 2147483647) leave the default. The processor works differently: without the attribute it
    // stays at Stripe LIVE, but an empty or unknown value gives ppNone.
    const Case cases[] = {
        {"<payment_processing><create_event_fee_in_cents>250</create_event_fee_in_cents></payment_processing>", 250, 100, ppStripeLive},
        {"<payment_processing><create_event_fee_in_cents>abc</create_event_fee_in_cents></payment_processing>", 500, 100, ppStripeLive},
        {"<payment_processing><create_event_fee_in_cents></create_event_fee_in_cents></payment_processing>", 500, 100, ppStripeLive},
        {"<payment_processing><create_event_fee_in_cents>12x</create_event_fee_in_cents></payment_processing>", 500, 100, ppStripeLive},
        {"<payment_processing><create_event_fee_in_cents>99999999999</create_event_fee_in_cents></payment_processing>", 500, 100, ppStripeLive},
        {"<payment_processing><create_event_fee_in_cents> 75 </create_event_fee_in_cents><upload_file_fee_in_cents>-5</upload_file_fee_in_cents></payment_processing>", 75, -5, ppStripeLive},
        {"<payment_processing><upload_file_fee_in_cents>1.5</upload_file_fee_in_cents></payment_processing>", 500, 100, ppStripeLive},
        {"<payment_processing payment_processor=\"Stripe Test\"/>", 500, 100, ppStripeTest},
        {"<payment_processing payment_processor=\"Bogus\"/>", 500, 100, ppNone},
        {"<payment_processing payment_processor=\"None\"/>", 500, 100, ppNone},
        {"<payment_processing payment_processor=\"\"/>", 500, 100, ppNone},
        {"<payment_processing/>", 500, 100, ppStripeLive},
    };
    for (const Case& c : cases) {
        TDO_Config_Payment fee;
        fee.SetCreateEvent_FeeInCents(1);   // a read starts from the defaults, not from this
        fee.SetUploadFile_FeeInCents(1);
        fee.SetProcessor(ppStripeTest);
        // Loading reports success even when single items are bad; those fall back one by one and
        // don't spoil the rest.
        ASSERT_TRUE(fee.LoadFrom_String(PlainDoc(QString::fromUtf8(c.element)))) << c.element;
        EXPECT_EQ(fee.CreateEvent_FeeInCents(), c.createFee) << c.element;
        EXPECT_EQ(fee.UploadFile_FeeInCents(), c.uploadFee) << c.element;
        EXPECT_EQ(fee.Processor(), c.processor) << c.element;
        // No row contains these two items, so they must come out at their defaults whatever the
        // row holds.
        EXPECT_EQ(fee.CreateEvent_Description(), QStringLiteral("Tovra Event Fee")) << c.element;
        EXPECT_EQ(fee.CouponServerBaseURL(), QStringLiteral("https://127.0.0.1:443")) << c.element;
    }
}

// ---------------------------------------------------------------------------------------
// Server configuration records

TEST(ServerConfig, SettersNormalise)
{
    TDO_Config_Server server;
    EXPECT_EQ(server.IPAddress(), QStringLiteral("0.0.0.0"));
    server.SetIPAddress(QStringLiteral("  192.168.1.10 "));
    EXPECT_EQ(server.IPAddress(), QStringLiteral("192.168.1.10"));
    // A malformed address empties the field and doesn't leave the earlier one in place.
    server.SetIPAddress(QStringLiteral("300.1.1.1"));
    EXPECT_EQ(server.IPAddress(), QString());
    server.SetIPAddress(QStringLiteral("1.2.3"));
    EXPECT_EQ(server.IPAddress(), QString());
    server.SetSSL_CertFile(QStringLiteral("  /etc/cert.pem "));
    EXPECT_EQ(server.SSL_CertFile(), QStringLiteral("/etc/cert.pem"));
    server.SetSSL_KeyFile(QStringLiteral("\t/etc/key.pem"));
    EXPECT_EQ(server.SSL_KeyFile(), QStringLiteral("/etc/key.pem"));
    // Reading takes the attribute as it stands.
    ASSERT_TRUE(server.LoadFrom_String(PlainDoc(QStringLiteral("<server ip_address=\"300.1.1.1\"/>"))));
    // Loading doesn't go through the setter's check, so an address that the setter would turn into
    // an empty string is kept here.
    EXPECT_EQ(server.IPAddress(), QStringLiteral("300.1.1.1"));
    // The ports are missing from the element that was loaded and so take their defaults.
    EXPECT_EQ(server.TCPPort(), 80);
    EXPECT_EQ(server.SSLPort(), 443);

    const QString sep = QString(QDir::separator());
    // The field name picks the setter and getter in the loop below; a name that matches none of
    // them would leave the result empty.
    struct Case { const char* field; const char* in; QString out; };
    // Values are trimmed first. A blank separator then becomes a comma and a blank quote character
    // a double quote. A folder gets a separator at its end unless it has one, but an empty folder
    // stays empty, since a lone separator would mean the root.
    const Case cases[] = {
        {"separator", " ", QStringLiteral(",")},   {"separator", " ; ", QStringLiteral(";")},
        {"lquote", "", QStringLiteral("\"")},      {"lquote", " ' ", QStringLiteral("'")},
        {"rquote", "  ", QStringLiteral("\"")},    {"rquote", "]", QStringLiteral("]")},
        {"folder", " /var/log/tovra ", QStringLiteral("/var/log/tovra") + sep},
        {"folder", "/var/log/", QStringLiteral("/var/log/")},
        {"folder", "   ", QString()},
        {"events", "/srv/events", QStringLiteral("/srv/events") + sep},
        {"events", "", QString()},
        {"coupons", " /srv/coupons/ ", QStringLiteral("/srv/coupons/")},
    };
    for (const Case& c : cases) {
        // New records for every row, so that no row sees a value set by an earlier one.
        TDO_Config_Logging logging;
        TDO_Config_Files files;
        const QString f = QString::fromLatin1(c.field);
        const QString in = QString::fromUtf8(c.in);
        QString got;
        if (f == "separator") { logging.SetFieldSeparator(in); got = logging.FieldSeparator(); }
        if (f == "lquote") { logging.SetLQuoteCharacter(in); got = logging.LQuoteCharacter(); }
        if (f == "rquote") { logging.SetRQuoteCharacter(in); got = logging.RQuoteCharacter(); }
        if (f == "folder") { logging.SetFolder(in); got = logging.Folder(); }
        if (f == "events") { files.SetEventDataFolder(in); got = files.EventDataFolder(); }
        if (f == "coupons") { files.SetCouponDataFolder(in); got = files.CouponDataFolder(); }
        EXPECT_EQ(got, c.out) << c.field << " [" << c.in << "]";
    }
}

TEST(ServerConfig, EventCodeServerIdAndGeneratedCodes)
{
    TDO_Config_EventCode code;
    // The server's letter is saved as its decimal character code: 65 is "A".
    EXPECT_EQ(code.SaveTo_String(), PlainDoc(QStringLiteral("<event_code server_id=\"65\"/>")));

    const QString table = QString::fromLatin1(TDO_Config_EventCode::kCodeCharacters);
    ASSERT_EQ(table.size(), 27);
    QMap<QChar, int> counts;
    const int draws = 20000;
    // An ID is the server's letter followed by five characters drawn from the table.
    for (int i = 0; i < draws; ++i) {
        const QString id = code.GenerateID();
        // Has to be an ASSERT: the loop below reads positions 1 to 5, which a shorter ID wouldn't
        // have.
        ASSERT_EQ(id.size(), 6) << id.toStdString();
        ASSERT_EQ(id.at(0), QChar(u'A'));
        for (int k = 1; k < 6; ++k) {
            ASSERT_NE(id.at(k), QChar(u'A')) << id.toStdString();   // position 0 is never drawn
            ASSERT_TRUE(table.contains(id.at(k))) << id.toStdString();
            ++counts[id.at(k)];
        }
    }
    // 25 distinct characters; "M" stands twice in the table and comes up twice as often.
    EXPECT_EQ(counts.size(), 25);
    // 20000 IDs with 5 draws over 26 positions give about 3846 for each position and about 7692
    // for "M". The 15 percent allowed below are about 577 for a single position, many times the
    // random spread, so chance alone practically never fails this.
    const double expectedEach = draws * 5.0 / 26.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double want = it.key() == QChar(u'M') ? 2 * expectedEach : expectedEach;
        EXPECT_NEAR(it.value(), want, want * 0.15) << QString(it.key()).toStdString();
    }

    // Draw d of 0..25 takes position d + 1: the first draw gives "C", the last "9", and the
    // two draws 8 and 9 both give "M".
    std::vector<quint32> draws_seen;
    quint32 next = 0;
    // The first and the last position, the two that hold "M", and one more: 0, 25, 8, 9, 1 give C,
    // 9, M, M, E after the server's letter.
    const quint32 fixed[] = {0, 25, 8, 9, 1};
    // Records the bound it is asked for and returns the next fixed value; the modulo keeps the
    // index inside the array if there are more than five draws.
    Zolt::SetRandomForTests([&](quint32 bound) { draws_seen.push_back(bound); return fixed[next++ % 5]; });
    EXPECT_EQ(code.GenerateID(), QStringLiteral("AC9MME"));
    // Must happen before the test ends, because the replacement refers to local variables of this
    // test. The check before it is an EXPECT, so a mismatch doesn't skip this line.
    Zolt::SetRandomForTests({});
    // Exactly five draws, all below 26: the server's letter isn't drawn, and the table's first
    // position is left out of the range.
    EXPECT_EQ(draws_seen, std::vector<quint32>(5, 26u));

    // Another server letter; read back as the character code.
    code.SetServerID(QChar(u'B'));
    EXPECT_TRUE(code.GenerateID().startsWith(QChar(u'B')));
    TDO_Config_EventCode back;
    ASSERT_TRUE(back.LoadFrom_String(code.SaveTo_String()));
    EXPECT_EQ(back.ServerID(), QChar(u'B'));
    struct Case { const char* attr; QChar expected; };
    // 67 is a valid code and gives "C". Text that is no number, a negative number and 70000, which
    // is beyond the 16 bits of a QChar, all give the default "A". The record holds "C" before the
    // first of these, so the "A" shows a real reset.
    const Case cases[] = {{"67", QChar(u'C')}, {"x", QChar(u'A')}, {"-1", QChar(u'A')}, {"70000", QChar(u'A')}};
    for (const Case& c : cases) {
        ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral("<event_code server_id=\"%1\"/>").arg(QString::fromLatin1(c.attr)))));
        EXPECT_EQ(back.ServerID(), c.expected) << c.attr;
    }
}

// A function because the minimum client version defaults to the running program's version, which
// is asked for at the time of the call. The call to arg applies to the last piece alone, since it
// binds tighter than the plus signs.
QString DefaultServerConfigElement()
{
    return QStringLiteral("<tovra_server>"
                          "<server ip_address=\"0.0.0.0\" tcp_port=\"80\" ssl_port=\"443\"><ssl_cert_file/><ssl_key_file/></server>"
                          "<logging enabled=\"false\" field_separator=\",\" left_quote_character=\"&quot;\" "
                          "right_quote_character=\"&quot;\"><folder/></logging>"
                          "<files default_lock_timeout_in_msec=\"500\" auto_unlock_after_seconds=\"5\">"
                          "<event_data_folder>C:\\Tovra\\Events\\</event_data_folder>"
                          "<coupon_data_folder>C:\\Tovra\\Coupons\\</coupon_data_folder></files>"
                          "<event_code server_id=\"65\"/>")
        + kDefaultFeeElement
        + QStringLiteral("<clients version_minimum=\"%1\"/></tovra_server>")
              .arg(TquilUtil_ApplicationVersion::Version_AsString(QString()));
}

TEST(ServerConfig, WholeConfigurationGoldenAndOrder)
{
    // If the version were empty, expected and saved text would both hold an empty attribute and
    // the comparison below would still pass.
    EXPECT_FALSE(TquilUtil_ApplicationVersion::Version_AsString(QString()).isEmpty());
    TDO_Config config;
    EXPECT_EQ(config.SaveTo_String(), PlainDoc(DefaultServerConfigElement()));
}

TEST(ServerConfig, RoundTripMissingPartsAndCopies)
{
    // Changes at least one value in every part of the configuration, so a part that is left out of
    // saving, loading or copying shows up.
    TDO_Config config;
    config.Server()->SetIPAddress(QStringLiteral("10.1.2.3"));
    config.Server()->SetTCPPort(8080);
    config.Server()->SetSSL_KeyFile(QStringLiteral("/k.pem"));
    config.Logging()->SetEnabled(true);
    config.Logging()->SetFolder(QStringLiteral("/logs"));
    // The setter trims the tab, so ";" is what gets saved and what is expected after loading.
    config.Logging()->SetFieldSeparator(QStringLiteral("\t;"));
    config.Files()->SetAutoUnlockAfter_Seconds(9);
    config.EventCode()->SetServerID(QChar(u'Q'));
    config.Payment()->SetCreateEvent_FeeInCents(900);
    config.Clients()->SetVersion_Minimum(QStringLiteral("2.0.1"));

    TDO_Config back;
    // Saved under another root name on purpose: loading doesn't depend on it.
    ASSERT_TRUE(back.LoadFrom_String(config.SaveTo_String(QStringLiteral("TovraServer"))));
    EXPECT_EQ(back.SaveTo_String(), config.SaveTo_String());
    EXPECT_EQ(back.Server()->IPAddress(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(back.Server()->TCPPort(), 8080);
    EXPECT_TRUE(back.Logging()->Enabled());
    EXPECT_EQ(back.Logging()->FieldSeparator(), QStringLiteral(";"));
    EXPECT_EQ(back.Files()->AutoUnlockAfter_Seconds(), 9);
    EXPECT_EQ(back.EventCode()->ServerID(), QChar(u'Q'));
    EXPECT_EQ(back.Payment()->CreateEvent_FeeInCents(), 900);
    EXPECT_EQ(back.Clients()->Version_Minimum(), QStringLiteral("2.0.1"));

    // Missing parts leave those members at their defaults (not at what they held before).
    ASSERT_TRUE(back.LoadFrom_String(PlainDoc(QStringLiteral(
        "<tovra_server><event_code server_id=\"90\"/><logging enabled=\"True\"/></tovra_server>"))));
    // 90 is the character code of "Z".
    EXPECT_EQ(back.EventCode()->ServerID(), QChar(u'Z'));
    // Written with a capital here, whereas saving writes lower case: reading accepts both.
    EXPECT_TRUE(back.Logging()->Enabled());
    // The logging element is present but lacks this attribute. The value goes back to the comma
    // and doesn't stay at the ";" loaded before, so defaults apply within a part as well as to
    // parts that are missing.
    EXPECT_EQ(back.Logging()->FieldSeparator(), QStringLiteral(","));
    EXPECT_EQ(back.Server()->IPAddress(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(back.Server()->TCPPort(), 80);
    EXPECT_EQ(back.Payment()->CreateEvent_FeeInCents(), 500);
    EXPECT_EQ(back.Clients()->Version_Minimum(), TquilUtil_ApplicationVersion::Version_AsString(QString()));

    TDO_Config copy(config);
    EXPECT_EQ(copy.NodeName(), QStringLiteral("tovra_server"));
    EXPECT_EQ(copy.SaveTo_String(), config.SaveTo_String());
    EXPECT_NE(copy.Server(), config.Server());   // its own members
    // Duplicate copies into its argument's counterpart only when the classes match, so a single
    // server record is enough to bring on the other case.
    TDO_Config_Server server;
    copy.Duplicate(&server);                     // another class: reset, name kept
    EXPECT_EQ(copy.NodeName(), QStringLiteral("tovra_server"));
    EXPECT_EQ(copy.SaveTo_String(), PlainDoc(DefaultServerConfigElement()));

    // Member copies keep their names.
    TDO_Config_Logging logging(*config.Logging());
    EXPECT_EQ(logging.NodeName(), QStringLiteral("logging"));
    // Copied as it stands, including the separator that the setter added at the end.
    EXPECT_EQ(logging.Folder(), config.Logging()->Folder());
    TDO_Config_Files files(*config.Files());
    EXPECT_EQ(files.NodeName(), QStringLiteral("files"));
    TDO_Config_Clients clients(*config.Clients());
    EXPECT_EQ(clients.Version_Minimum(), QStringLiteral("2.0.1"));
    TDO_Config_EventCode code(*config.EventCode());
    EXPECT_EQ(code.ServerID(), QChar(u'Q'));
    TDO_Config_Server serverCopy(*config.Server());
    EXPECT_EQ(serverCopy.NodeName(), QStringLiteral("server"));
    // Set on the original near the top of this test, so the copy carries changed values and not
    // just defaults.
    EXPECT_EQ(serverCopy.SSL_KeyFile(), QStringLiteral("/k.pem"));
}

TEST(ServerConfig, FileBesideTheExecutable)
{
    const QString folder = TDO_Config::ExeFolder();
    // The file name is appended directly to the folder, so without this separator the path would
    // be wrong. Only the path is checked; the file itself is not opened.
    EXPECT_TRUE(folder.endsWith(QDir::separator()));
    EXPECT_EQ(TDO_Config::FQFilename(), folder + QStringLiteral("TovraServer.xml"));
}

} // namespace
