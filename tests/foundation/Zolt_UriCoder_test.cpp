/*
 * Checks TUriCoder, which percent-encodes and decodes text and takes URLs apart into a TUrlRec and
 * puts them together again. Encode works on the UTF-8 bytes of a text, while Decode gives one
 * character per byte, so getting the text back takes Decode and then UnUTF8. Split leaves query
 * values encoded as they stand, and Build encodes them only when its first flag is set.
 */
#include "foundation/Zolt_UriCoder.h"

#include "foundation/Zolt_Common.h"

#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The set the e-mail link builder uses.
const TUnsafeCharSet kMailUnsafe{' ', '#', '%', '*', '+', '<', '>'};

// Each escaped UTF-8 byte gives its own %XX, so U+20AC comes out as three. A lone surrogate has no
// UTF-8 form and goes out as U+FFFD, the bytes EF BF BD.
TEST(UriCoder, Encode)
{
    const struct {
        QString Text;
        // When a space becomes "+", a literal "+" has to become %2B, or Decode would read it as a
        // space.
        bool SpaceToPlus;
        QString Expected;
    } cases[] = {
        {" ", false, "%20"},
        {" ", true, "+"},
        {"AZaz09!'()*-._~", false, "AZaz09!'()*-._~"},
        {"/", false, "%2F"},
        {"+&=?#%", true, "%2B%26%3D%3F%23%25"},
        {"\n\x7F", false, "%0A%7F"},
        {U("\xC3\xA9"), false, "%C3%A9"},
        {U("\xE2\x82\xAC"), false, "%E2%82%AC"},
        {U("\xF0\x9D\x84\x9E"), false, "%F0%9D%84%9E"},      // one character outside the BMP
        {QString(QChar(0xD800)) + "a", false, "%EF%BF%BDa"},   // a lone surrogate
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUriCoder::Encode(c.Text, c.SpaceToPlus), c.Expected) << c.Text.toStdString();
}

// CR, LF and tab are escaped although kMailUnsafe does not hold them, while U+00E9 passes
// unchanged.
TEST(UriCoder, EncodeEx)
{
    const struct {
        QString Text, Expected;
    } cases[] = {
        {"a b", "a%20b"},
        {"1+1", "1%2B1"},
        {"#%*<>", "%23%25%2A%3C%3E"},
        {U("a@b&c?d=e \xC3\xA9"), U("a@b&c?d=e%20\xC3\xA9")},
        {"line\r\nnext\t", "line%0D%0Anext%09"},
        {U("\xE2\x82\xAB"), U("\xE2\x82\xAB")},              // U+20AB, the last one copied
        {U("\xE2\x82\xAC"), "%E2%82%AC"},                     // from U+20AC on: its UTF-8 bytes
        {U("\xF0\x9F\x98\x80"), "%F0%9F%98%80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUriCoder::EncodeEx(c.Text, kMailUnsafe), c.Expected) << c.Text.toStdString();
    EXPECT_EQ(TUriCoder::EncodeEx("a b+", TUnsafeCharSet()), "a b+");
}

// A single digit at the end of the text still counts as an escape, so "end%4" gives U+0004, but a
// "%" with nothing after it raises EZoltError.
TEST(UriCoder, Decode)
{
    const struct {
        QString Text, Expected;
    } cases[] = {
        {"a+b%41", "a bA"},
        {"%C3%A9", U("\xC3\x83\xC2\xA9")},   // one character per byte
        {"%e9", U("\xC3\xA9")},
        {"%00x", QString(QChar(0)) + "x"},
        {"end%4", "end\x04"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUriCoder::Decode(c.Text), c.Expected) << c.Text.toStdString();
    // A character that is no hex digit (those next to the digit ranges included) is no
    // escape: refused, never read as 0.
    for (const char* bad :
         {"100%", "%", "%zz", "%4z", "%z", "%+1", "% 1", "%4G", "%g0", "%/0", "%:0", "%@1", "%`1"})
        EXPECT_THROW(TUriCoder::Decode(bad), EZoltError) << bad;
}

TEST(UriCoder, IsUTF8AndUnUTF8)
{
    EXPECT_TRUE(TUriCoder::IsUTF8("abc"));
    // The literal holds the two characters U+00C3 and U+00A9; taken as bytes they are the valid
    // UTF-8 form of U+00E9.
    EXPECT_TRUE(TUriCoder::IsUTF8(U("\xC3\x83\xC2\xA9")));       // the bytes C3 A9
    EXPECT_EQ(TUriCoder::UnUTF8(U("\xC3\x83\xC2\xA9")), U("\xC3\xA9"));
    // E9 opens a three-byte sequence, so alone it is not valid UTF-8 and UnUTF8 returns the text
    // unchanged.
    EXPECT_FALSE(TUriCoder::IsUTF8(U("\xC3\xA9")));               // the byte E9 alone
    EXPECT_EQ(TUriCoder::UnUTF8(U("\xC3\xA9")), U("\xC3\xA9"));
    EXPECT_FALSE(TUriCoder::IsUTF8(U("\xE2\x82\xAC")));           // above U+00FF: already text
    EXPECT_EQ(TUriCoder::UnUTF8(U("\xE2\x82\xAC")), U("\xE2\x82\xAC"));
}

TEST(UriCoder, EncodeDecodeRoundTrip)
{
    const QString texts[] = {"plain", "a b+c", "100% & more=?#", U("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"),
                             "tab\there\r\n", ""};
    for (const QString& text : texts) {
        // Both forms of the space must come back, since Decode reads "+" and "%20" alike.
        for (bool plus : {false, true})
            EXPECT_EQ(TUriCoder::UnUTF8(TUriCoder::Decode(TUriCoder::Encode(text, plus))), text)
                << text.toStdString() << " plus=" << plus;
    }
}

// QueryK and QueryV are parallel lists: the value at an index belongs to the key at that index.
void ExpectRec(const TUrlRec& r, const QString& protocol, const QString& domain, qint32 port, const QString& path,
               const QStringList& keys, const QStringList& values)
{
    EXPECT_EQ(r.Protocol, protocol);
    EXPECT_EQ(r.Domain, domain);
    EXPECT_EQ(r.Port, port);
    EXPECT_EQ(r.Path, path);
    EXPECT_EQ(r.QueryK, keys);
    EXPECT_EQ(r.QueryV, values);
}

// The query is cut at "&" and each piece at its first "=", so "a=1=2" gives the key "a" and the
// value "1=2". The empty piece in "&&" keeps its place with an empty key and value. A port that is
// missing or not a number reads as 0, and the path loses its leading slash.
TEST(UriCoder, Split)
{
    ExpectRec(TUriCoder::Split("https://server:8443/a/b?x=1&y"), "https", "server", 8443, "a/b", {"x", "y"}, {"1", ""});
    ExpectRec(TUriCoder::Split("http://h/p?a=1=2&&b=%20"), "http", "h", 0, "p", {"a", "", "b"}, {"1=2", "", "%20"});
    ExpectRec(TUriCoder::Split("ftp://h:port/"), "ftp", "h", 0, "", {}, {});
    // A host with nothing after it is still the host.
    ExpectRec(TUriCoder::Split("https://server"), "https", "server", 0, "", {}, {});
    ExpectRec(TUriCoder::Split("https://server:81?q=1"), "https", "server", 81, "", {"q"}, {"1"});
    // Without "://" only the query is read.
    ExpectRec(TUriCoder::Split("server/a?x=1"), "", "", 0, "", {"x"}, {"1"});
    ExpectRec(TUriCoder::Split(""), "", "", 0, "", {}, {});
}

TEST(UriCoder, Build)
{
    // An empty protocol falls back to "http", and the slash after the domain is written even
    // without a path.
    EXPECT_EQ(TUriCoder::Build(TUrlRec(), true, true), "http:///");

    TUrlRec rec;
    rec.Protocol = "https";
    rec.Domain = "server";
    rec.Port = 8443;
    rec.Path = "/a/b";
    rec.QueryK = QStringList{"q", "k"};
    rec.QueryV = QStringList{"a b&c", U("\xC3\xA9")};
    // Unencoded, the "&" inside the first value stays raw, so Split would read "c" as a key of its
    // own.
    EXPECT_EQ(TUriCoder::Build(rec, false, false), U("https://server:8443/a/b?q=a b&c&k=\xC3\xA9"));
    EXPECT_EQ(TUriCoder::Build(rec, true, false), "https://server:8443/a/b?q=a%20b%26c&k=%C3%A9");
    EXPECT_EQ(TUriCoder::Build(rec, true, true), "https://server:8443/a/b?q=a+b%26c&k=%C3%A9");

    // Two keys now face one value, which Build must refuse rather than write a query with wrong
    // pairs.
    rec.QueryV.removeLast();
    try {
        TUriCoder::Build(rec, true, true);
        FAIL() << "no error";
    } catch (const EZoltError& e) {
        EXPECT_EQ(e.Message(), "Url key/value mismatch");
    }
}

TEST(UriCoder, SplitBuildRoundTrip)
{
    // Build must not encode here: the values are still in their encoded form, and "%41" would turn
    // into "%2541".
    for (const QString url : {"https://server:8443/a/b?x=1&y=", "http://h/", "https://h/p/q.html?a=b=c&d=%41"})
        EXPECT_EQ(TUriCoder::Build(TUriCoder::Split(url), false, false), url) << url.toStdString();

    // Encoded values come back with Decode.
    TUrlRec rec;
    rec.Domain = "h";
    rec.QueryK = QStringList{"a", "b", "c"};
    rec.QueryV = QStringList{"x y", "p&q=r?", U("\xC3\xA9\xE2\x82\xAC")};
    const TUrlRec back = TUriCoder::Split(TUriCoder::Build(rec, true, true));
    EXPECT_EQ(back.Protocol, "http");
    EXPECT_EQ(back.Domain, "h");
    // Differing keys end the test here, before the loop uses the size of the original list to
    // index the values read back.
    ASSERT_EQ(back.QueryK, rec.QueryK);
    for (int i = 0; i < rec.QueryV.size(); ++i)
        EXPECT_EQ(TUriCoder::UnUTF8(TUriCoder::Decode(back.QueryV[i])), rec.QueryV[i]);
}

} // namespace
