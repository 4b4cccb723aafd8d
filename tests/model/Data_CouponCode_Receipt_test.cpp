// The HTML receipt pages of coupon payments.
#include "model/Data_CouponCode.h"

#include "foundation/Zolt_InstallationSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Passed in place of the installed address, so that these pages do not depend on the installation
// settings. The forum link expected below is this text plus "/forum/".
const QString kWebPage = QStringLiteral("https://example.test/product");

QStringList Lines(const QString& page)
{
    return page.split(QLatin1Char('\n'));
}

// Returns the inner lines of the item cell, or an empty string when either boundary is absent, so
// a changed layout shows up as a failed comparison in the caller. Both boundaries are compared as
// whole lines: markup that shares its line with other text, or a stray carriage return, is not
// found.
QString ItemCell(const QString& page)
{
    // The lines between the opening of the item cell and its closing.
    const QStringList lines = Lines(page);
    const qsizetype first = lines.indexOf(QStringLiteral("<tr><td style=\"color:#525f7f;font-size:15px;line-height:24px;\">"));
    // Starting at the item row passes over any earlier line that also closes a cell and row. If
    // first is -1 the result does not matter, because the next check returns.
    const qsizetype last = lines.indexOf(QStringLiteral("</td></tr>"), first);
    if (first < 0 || last < 0)
        return QString();
    // Both boundary lines are left out: with first 10 and last 14, three lines from index 11 are
    // taken.
    return lines.mid(first + 1, last - first - 1).join(QLatin1Char('\n'));
}

// Builds the event receipt with a fixed date, event code and PIN, so that a test varies just the
// token, the event name or the password.
QString EventPage(const QString& token, const QString& eventName, const QString& password = QStringLiteral("pw-1"))
{
    TDO_Coupon_HtmlTool tool(kWebPage);
    const QStringList list = tool.ReceiptFor_CreateEvent(token, QStringLiteral("2024/05/06 07:08:09 UTC"), eventName,
                                                         QStringLiteral("123-456-789"), password,
                                                         QStringLiteral("4321"));
    // EXPECT is used because the ASSERT macros need a function that returns void. The value(0)
    // below yields an empty string for an empty list, so the caller's own checks fail without an
    // index out of range.
    EXPECT_EQ(list.size(), 1);
    return list.value(0);
}

TEST(CouponReceipt, EventPageReadsAsExpected)
{
    const QString page = EventPage(QStringLiteral("Coupon Code: AB12CD; Transaction ID: {T-1}"),
                                   QStringLiteral("Midterm 2"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body>\n</html>\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Your Corvantis receipt</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("Receipt from Corvantis")));
    // The semicolon has become a line break, while the blank that followed it is kept in front of
    // "Transaction ID".
    EXPECT_TRUE(page.contains(QStringLiteral(">Coupon Code: AB12CD<br> Transaction ID: {T-1}</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p class=\"text\">2024/05/06 07:08:09 UTC</p>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p class=\"text\">Coupon</p>")));
    // The comparison is exact, so the line order and the blanks that align the values after their
    // labels are part of what is checked.
    EXPECT_EQ(ItemCell(page), QStringLiteral("Tovra Event Fee\n"
                                             "<br>Event Name: Midterm 2\n"
                                             "<br>Event Code: 123-456-789\n"
                                             "<br>Password:          pw-1\n"
                                             "<br>Accommodation PIN: 4321"));
    // No placeholder may be left after filling. The next two checks keep the upload lines and the
    // evaluation line out of an event receipt.
    EXPECT_FALSE(page.contains(QStringLiteral("{{")));
    EXPECT_FALSE(page.contains(QStringLiteral("Exam ID:")));
    EXPECT_FALSE(page.contains(QStringLiteral("EVALUATION MODE")));
    // The forum address appears twice, as the link target here and as the visible text in the next
    // check. Both must change together.
    EXPECT_TRUE(page.contains(QStringLiteral("visit our support forum at <a href=\"https://example.test/product/forum/\" "
                                             "target=\"_blank\" rel=\"noopener noreferrer\"")));
    EXPECT_TRUE(page.contains(QStringLiteral(">https://example.test/product/forum/</span></a>")));
}

TEST(CouponReceipt, UploadPageReadsAsExpected)
{
    TDO_Coupon_HtmlTool tool(kWebPage);
    const QStringList list = tool.ReceiptFor_UploadFile(QStringLiteral("Stripe ID: ch_1"),
                                                        QStringLiteral("2024/05/06 07:08:09 UTC"),
                                                        QStringLiteral("Final"), QStringLiteral("111-222-333"),
                                                        QStringLiteral("S-17"), QStringLiteral("answers.pdf (12 KB)"),
                                                        QStringLiteral("2024/05/06 07:00:00 UTC"));
    ASSERT_EQ(list.size(), 1);
    const QString page = list.first();
    // The upload page shares the name and code lines with the event page, but has its own fee text
    // and its own three closing lines.
    EXPECT_EQ(ItemCell(page), QStringLiteral("Tovra Upload Fee\n"
                                             "<br>Event Name: Final\n"
                                             "<br>Event Code: 111-222-333\n"
                                             "<br>Exam ID:    S-17\n"
                                             "<br>File:       answers.pdf (12 KB)\n"
                                             "<br>Received:   2024/05/06 07:00:00 UTC"));
    // A token without a semicolon is shown in one piece, with no line break added.
    EXPECT_TRUE(page.contains(QStringLiteral(">Stripe ID: ch_1</td>")));
    EXPECT_FALSE(page.contains(QStringLiteral("Password:")));
    EXPECT_FALSE(page.contains(QStringLiteral("Accommodation PIN")));
    EXPECT_FALSE(page.contains(QStringLiteral("{{")));
}

TEST(CouponReceipt, TemplatesPerProduct)
{
    // Each row names the item lines that a product and the evaluation flag add. The flag works
    // independently of the product: pidNone with the flag set gets the evaluation line alone, and
    // pidAny without it gets nothing.
    const struct {
        TProductID product;
        bool eval;
        QStringList placeholders;   // those of the item cell after the three common lines
    } rows[] = {
        {pidCreateEvent, false, {QStringLiteral("<br>Password:          {{PASSWORD}}"),
                                 QStringLiteral("<br>Accommodation PIN: {{ACCOMMODATION_PIN}}")}},
        {pidUploadFile, false, {QStringLiteral("<br>Exam ID:    {{EXAMINEE_ID}}"),
                                QStringLiteral("<br>File:       {{FILE_INFO}}"),
                                QStringLiteral("<br>Received:   {{UPLOADED}}")}},
        {pidUploadFile, true, {QStringLiteral("<br>Exam ID:    {{EXAMINEE_ID}}"),
                               QStringLiteral("<br>File:       {{FILE_INFO}}"),
                               QStringLiteral("<br>Received:   {{UPLOADED}}"),
                               QStringLiteral("<br>EVALUATION MODE UPLOAD")}},
        {pidAny, false, {}},
        {pidNone, true, {QStringLiteral("<br>EVALUATION MODE UPLOAD")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ProductID_ToString(row.product).toStdString() + (row.eval ? " eval" : ""));
        const QString page = TDO_Coupon_HtmlTool::Template(row.product, row.eval, kWebPage);
        // The description is still a placeholder in the template, also for the products that have
        // a fee text of their own. The fee text goes in when a receipt is filled.
        QStringList expected{QStringLiteral("{{DESCRIPTION}}"), QStringLiteral("<br>Event Name: {{EVENT_NAME}}"),
                             QStringLiteral("<br>Event Code: {{EVENT_CODE}}")};
        expected += row.placeholders;
        EXPECT_EQ(ItemCell(page), expected.join(QLatin1Char('\n')));
        // These three stand outside the item cell, so the comparison above does not cover them.
        EXPECT_TRUE(page.contains(QStringLiteral("{{TRANSACTION_ID}}")));
        EXPECT_TRUE(page.contains(QStringLiteral("{{PAYMENT_DATE}}")));
        EXPECT_TRUE(page.contains(QStringLiteral("{{PAYMENT_METHOD}}")));
        EXPECT_TRUE(page.endsWith(QLatin1Char('\n')));
    }
    // The tool's own templates are the non-evaluation ones.
    TDO_Coupon_HtmlTool tool(kWebPage);
    // Both sides must be built with the same web page, because the forum link is already part of
    // the template.
    EXPECT_EQ(tool.Template_CreateEvent(), TDO_Coupon_HtmlTool::Template(pidCreateEvent, false, kWebPage));
    EXPECT_EQ(tool.Template_UploadFile(), TDO_Coupon_HtmlTool::Template(pidUploadFile, false, kWebPage));
}

TEST(CouponReceipt, TransactionTextSplitsAtTheFirstSemicolonOnly)
{
    // Pairs of the raw token and the cell text expected for it. In the last row "&amp;" is cut at
    // its semicolon into "&amp" and an empty rest. Escaping the first piece gives "&amp;amp", and
    // the break follows it.
    const struct {
        const char* token;
        const char* shown;
    } rows[] = {
        {"Stripe ID: ch_1", "Stripe ID: ch_1"},
        {"a;b;c", "a<br>b;c"},
        {";x", "<br>x"},
        {"x;", "x<br>"},
        {"", ""},
        // Split before escaping: an entity's own ";" never counts, and nothing slips through.
        {"A&B;<i>C</i>", "A&amp;B<br>&lt;i&gt;C&lt;/i&gt;"},
        {"&amp;", "&amp;amp<br>"},   // the token's own text is split, then escaped
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.token);
        const QString page = EventPage(QString::fromUtf8(row.token), QStringLiteral("E"));
        // The end of the opening tag and the closing tag are part of the search text. The token
        // must therefore fill the cell completely, and an extra break or leftover text fails, even
        // for the empty token.
        const QString line = QStringLiteral("line-height:18px;\">") + QString::fromUtf8(row.shown)
            + QStringLiteral("</td>");
        EXPECT_TRUE(page.contains(line)) << line.toStdString();
    }
}

TEST(CouponReceipt, ValuesAreEscapedAndNeverFilledAgain)
{
    // Names that carry markup, quotes, placeholder text in two spellings, and letters outside
    // ASCII. Markup and quotes become entities, while placeholder text and the other letters stay
    // as they are.
    const struct {
        const char* name;
        const char* shown;
    } rows[] = {
        {"Tom & Jerry <b>Quiz</b>", "Tom &amp; Jerry &lt;b&gt;Quiz&lt;/b&gt;"},
        {"\"Q\" 'n' A", "&quot;Q&quot; &#39;n&#39; A"},
        {"{{PASSWORD}}", "{{PASSWORD}}"},
        {"{{event_code}} / {{Transaction_ID}}", "{{event_code}} / {{Transaction_ID}}"},
        {"Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString page = EventPage(QStringLiteral("T"), QString::fromUtf8(row.name));
        // A name of "{{PASSWORD}}" must come out literally. If filled-in values were searched for
        // placeholders again, this line would show "pw-1" and print the password as the event
        // name.
        EXPECT_TRUE(page.contains(QStringLiteral("<br>Event Name: ") + QString::fromUtf8(row.shown) + QLatin1Char('\n')));
        // The real placeholders were still filled with their own values.
        EXPECT_TRUE(page.contains(QStringLiteral("<br>Password:          pw-1\n")));
        EXPECT_TRUE(page.contains(QStringLiteral("<br>Event Code: 123-456-789\n")));
    }
    // The password goes through the same escaping as the name. The last check looks at the whole
    // page, so the raw tag may not turn up in another place either.
    const QString page = EventPage(QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("<script>x</script>&"));
    EXPECT_TRUE(page.contains(QStringLiteral("<br>Password:          &lt;script&gt;x&lt;/script&gt;&amp;\n")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
}

TEST(CouponReceipt, ForumLinkComesFromTheInstallationAndIsEscaped)
{
    QString error;
    // The settings must be loaded before Instance() is read below, and before the tool is built
    // without an address of its own.
    ASSERT_TRUE(TInstallationSettings::EnsureLoaded(error)) << error.toStdString();
    const QString forum = TInstallationSettings::Instance().ProductWebPage + QStringLiteral("/forum/");
    TDO_Coupon_HtmlTool tool;
    EXPECT_TRUE(tool.Template_CreateEvent().contains(QStringLiteral("<a href=\"") + forum + QLatin1Char('"')));
    // Leaving out the third argument of Template must give the same installed address that the
    // default constructor uses.
    EXPECT_EQ(TDO_Coupon_HtmlTool::Template(pidUploadFile, false), tool.Template_UploadFile());

    // The ampersand and the quotes would end or distort the attribute if written raw. "/forum/" is
    // simply added at the end of the given address, here behind the query text.
    const QString page = TDO_Coupon_HtmlTool::Template(pidCreateEvent, false, QStringLiteral("https://x.test/?a=1&b=\"2\""));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"https://x.test/?a=1&amp;b=&quot;2&quot;/forum/\"")));
}

// --- The header pictures

quint32 ReadBE32(const QByteArray& b, qsizetype at)
{
    // Each byte is made unsigned before widening. A plain char of 0x89 may be negative and would
    // fill the upper bits with ones. The bytes 00 00 00 FC give 252. The caller must make sure
    // that four bytes are there.
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
        | quint32(quint8(b[at + 3]));
}

// A table-free CRC-32, kept separate from the code under test so that the chunk checksums are
// verified independently. The register starts with all bits set and is inverted at the end, as PNG
// requires.
quint32 BitwiseCrc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        // One step for each bit. The term 0 - (c & 1) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in just when a one is shifted out.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Checks the PNG structure: signature, chunk CRCs, the header, and pixel data that
// inflates to exactly one filter byte plus three bytes per pixel on every row.
void ExpectPng(const QByteArray& png, quint32 width, quint32 height)
{
    // The sum is the 8-byte signature, the 25-byte IHDR chunk (12 of framing and 13 of data) and
    // the framing of IDAT and IEND. More than that means some pixel data exists. A failed ASSERT
    // leaves this helper, but not the calling test.
    ASSERT_GT(png.size(), 8 + 25 + 12 + 12);
    ASSERT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    qsizetype at = 8;
    QByteArray idat;
    QStringList types;
    // Twelve bytes are the smallest chunk: length, type and CRC, four bytes each.
    while (at + 12 <= png.size()) {
        const quint32 len = ReadBE32(png, at);
        // The length comes from the data itself, so it is checked before it is used to find the
        // CRC.
        ASSERT_LE(at + 12 + qsizetype(len), png.size());
        const QByteArray typeAndData = png.mid(at + 4, 4 + len);
        // The CRC covers the type and the data but not the length field, and it stands directly
        // behind the data.
        EXPECT_EQ(ReadBE32(png, at + 8 + len), BitwiseCrc32(typeAndData));
        const QString type = QString::fromLatin1(typeAndData.left(4));
        types << type;
        if (type == QStringLiteral("IHDR")) {
            ASSERT_EQ(len, 13u);
            // The four type bytes are still in front, so the width is at offset 4 and the height
            // at offset 8.
            EXPECT_EQ(ReadBE32(typeAndData, 4), width);
            EXPECT_EQ(ReadBE32(typeAndData, 8), height);
            // Bit depth 8, colour type 2 for plain RGB, then zero for compression, filter method
            // and interlacing. The explicit length is needed because the literal contains zero
            // bytes.
            EXPECT_EQ(typeAndData.mid(12, 5), QByteArray("\x08\x02\x00\x00\x00", 5));
        } else if (type == QStringLiteral("IDAT")) {
            idat += typeAndData.mid(4);
        }
        at += 12 + len;
    }
    // Fewer than twelve stray bytes at the end would stop the loop early and show up here.
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (QStringList{QStringLiteral("IHDR"), QStringLiteral("IDAT"), QStringLiteral("IEND")}));
    // For a picture of 252 by 156 a row takes 252 * 3 + 1 = 757 bytes, which makes 118092 in
    // total.
    const quint32 rawSize = (width * 3 + 1) * height;
    QByteArray prefixed;
    // qUncompress expects the unpacked size as four big-endian bytes in front of the zlib stream.
    // PNG data lacks them, so they are added here.
    prefixed.append(char(rawSize >> 24)).append(char(rawSize >> 16)).append(char(rawSize >> 8)).append(char(rawSize));
    const QByteArray raw = qUncompress(prefixed + idat);
    ASSERT_EQ(quint32(raw.size()), rawSize);
    // The first byte of a row is its filter type. Zero means that the pixels are stored
    // unfiltered.
    for (quint32 y = 0; y < height; ++y)
        ASSERT_EQ(raw[qsizetype(y * (width * 3 + 1))], '\0') << "row " << y;
}

TEST(CouponReceipt, HeaderPicturesAreWellFormedPngsOfTheirSizes)
{
    // Proves the reference routine itself before ExpectPng relies on it.
    EXPECT_EQ(BitwiseCrc32(QByteArray("123456789")), 0xCBF43926u);   // the CRC-32 check value
    ExpectPng(TDO_Coupon_HtmlTool::HeaderImage_Left(), 252, 156);
    ExpectPng(TDO_Coupon_HtmlTool::HeaderImage_Badge(), 96, 156);
    ExpectPng(TDO_Coupon_HtmlTool::HeaderImage_Right(), 252, 156);

    // The page carries each one as a Base64 data URL, in the order left, badge, right.
    const QString page = TDO_Coupon_HtmlTool::Template(pidCreateEvent, false, kWebPage);
    const QRegularExpression img(QStringLiteral("<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" "
                                                "width=\"(\\d+)\" height=\"156\""));
    QList<QByteArray> found;
    // Matches arrive in page order, which is what lets the three comparisons below check the order
    // of the pictures.
    for (auto it = img.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        found << QByteArray::fromBase64(m.captured(1).toLatin1());
    }
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], TDO_Coupon_HtmlTool::HeaderImage_Left());
    EXPECT_EQ(found[1], TDO_Coupon_HtmlTool::HeaderImage_Badge());
    EXPECT_EQ(found[2], TDO_Coupon_HtmlTool::HeaderImage_Right());
}

// --- The developer aid

TEST(CouponReceipt, ProcessVarloFileWritesBuildStatements)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("page.html"));
    const QString dest = dir.filePath(QStringLiteral("page.pas"));

    // A long line whose 66th character is the first quote of a doubled pair.
    const QString longLine = QString(65, QLatin1Char('a')) + QStringLiteral("'") + QString(150, QLatin1Char('b'));
    {
        // The inner block closes the file, and so writes out its buffer, before ProcessVarloFile
        // opens it.
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first line has outer blanks and a CRLF ending, the second a bare LF. The expected
        // output has the blanks trimmed and CRLF after each line.
        f.write(("  <p class='x'>it's</p>  \r\n" + longLine + "\n").toUtf8());
    }
    ASSERT_TRUE(TDO_Coupon_HtmlTool::ProcessVarloFile(src, dest));

    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString out = QString::fromUtf8(f.readAll());
    const QString doubled = QString(65, QLatin1Char('a')) + QStringLiteral("''") + QString(150, QLatin1Char('b'));
    ASSERT_EQ(doubled.size(), 217);
    // Quotes are doubled first and the text is cut afterwards. A cut after 66 characters would
    // part the doubled quote, so the first piece takes 67. The rest follows in pieces of 66, 66
    // and 18, together 217.
    const QString expected = QStringLiteral("SL.Add('<p class=''x''>it''s</p>');\r\n")
        + QStringLiteral("SL.Add('") + doubled.left(67) + QStringLiteral("' + \r\n")
        + QStringLiteral("       '") + doubled.mid(67, 66) + QStringLiteral("' + \r\n")
        + QStringLiteral("       '") + doubled.mid(133, 66) + QStringLiteral("' + \r\n")
        + QStringLiteral("       '") + doubled.mid(199) + QStringLiteral("');\r\n");
    EXPECT_EQ(out, expected);

    // A source that cannot be opened gives false, and so does a destination in a folder that does
    // not exist, as the next check shows.
    EXPECT_FALSE(TDO_Coupon_HtmlTool::ProcessVarloFile(dir.filePath(QStringLiteral("missing.html")), dest));
    EXPECT_FALSE(TDO_Coupon_HtmlTool::ProcessVarloFile(src, dir.filePath(QStringLiteral("no/such/dir/x.pas"))));
}

} // namespace
