// Shared helpers: trimming, ASCII upper-casing, strict UTF-8, Base64 lines, the random source,
// and the stream layer the records save into.
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_Stream.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ZoltCommon, TrimRemovesControlAndBlankOnlyAtEnds)
{
    struct Row {
        QString in, trim, left, right;
    } rows[] = {
        {QStringLiteral("\t\r\n a b \x01"), QStringLiteral("a b"), QStringLiteral("a b \x01"), QStringLiteral("\t\r\n a b")},
        // No-break space and other Unicode spaces are content, unlike QString::trimmed.
        {QString(QChar(0xA0)) + QStringLiteral("x") + QChar(0x2003), QString(QChar(0xA0)) + QStringLiteral("x") + QChar(0x2003),
         QString(QChar(0xA0)) + QStringLiteral("x") + QChar(0x2003), QString(QChar(0xA0)) + QStringLiteral("x") + QChar(0x2003)},
        {QStringLiteral("   "), QString(), QString(), QString()},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Zolt::Trim(r.in), r.trim) << r.in.toStdString();
        EXPECT_EQ(Zolt::TrimLeft(r.in), r.left) << r.in.toStdString();
        EXPECT_EQ(Zolt::TrimRight(r.in), r.right) << r.in.toStdString();
    }
    EXPECT_EQ(Zolt::UpperAscii(QStringLiteral("abz\u00e4\u0131i-9")), QStringLiteral("ABZ\u00e4\u0131I-9"));
}

TEST(ZoltCommon, DecodeUtf8StrictRejectsMalformedAndKeepsBom)
{
    struct Row {
        QByteArray in;
        bool ok;
        QString out;
    } rows[] = {
        {QByteArray("\xEF\xBB\xBF" "a\xC3\xA4"), true, QString(QChar(0xFEFF)) + QStringLiteral("a\u00e4")},
        {QByteArray("abc\xC3"), false, {}},          // truncated sequence
        {QByteArray("\xC0\xAF"), false, {}},         // overlong
        {QByteArray("\xED\xA0\x80"), false, {}},     // encoded surrogate
        {QByteArray("a\xFF" "b"), false, {}},
        {QByteArray(), true, QString()},
    };
    for (const Row& r : rows) {
        QString out = QStringLiteral("unchanged");
        EXPECT_EQ(Zolt::DecodeUtf8Strict(r.in, out), r.ok) << r.in.toHex().toStdString();
        EXPECT_EQ(out, r.ok ? r.out : QStringLiteral("unchanged"));
    }
}

TEST(ZoltCommon, Base64LinesOf76AndStrictDecode)
{
    // 57 bytes make exactly one full line; one more byte starts a second line.
    QByteArray data;
    for (int i = 0; i < 200; ++i)
        data.append(char(i * 7));
    const QByteArray one = Zolt::Base64Lines(data.left(57));
    EXPECT_EQ(one.size(), 76);
    EXPECT_FALSE(one.contains('\n'));
    const QByteArray lines = Zolt::Base64Lines(data);
    const QList<QByteArray> parts = lines.split('\n');
    ASSERT_EQ(parts.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(parts[i].size(), 76);
    EXPECT_EQ(parts[3], data.mid(171).toBase64());
    EXPECT_FALSE(lines.endsWith('\n'));
    EXPECT_EQ(Zolt::Base64Lines(QByteArray()), QByteArray());

    QByteArray out;
    ASSERT_TRUE(Zolt::Base64Decode(QByteArray(lines).replace('\n', "\r\n "), out));
    EXPECT_EQ(out, data);
    for (const char* bad : {"QUJD*A==", "QUI=QUJD", "QUJDR", "=QUJ", "QU=D"}) {
        out = "x";
        EXPECT_FALSE(Zolt::Base64Decode(bad, out)) << bad;
    }
    ASSERT_TRUE(Zolt::Base64Decode("  ", out));
    EXPECT_TRUE(out.isEmpty());
}

// At every length the lines are the standard Base64 of the data broken after each 76
// characters, and the text written into a buffer is the same.
TEST(ZoltCommon, Base64LinesAtEveryLength)
{
    QByteArray data;
    for (int length = 0; length <= 400; ++length) {
        QByteArray expected = data.toBase64();
        for (qsizetype at = 76; at < expected.size(); at += 77)
            expected.insert(at, '\n');
        EXPECT_EQ(Zolt::Base64Lines(data), expected) << length;
        ASSERT_EQ(Zolt::Base64LinesSize(data.size()), expected.size()) << length;
        QByteArray into(expected.size() + 1, '#');
        Zolt::Base64LinesTo(data.constData(), data.size(), into.data());
        EXPECT_EQ(into, expected + '#') << length;   // nothing written beyond the size given
        data.append(char(length * 37 + 11));
    }
}

// The wide (sixteen at a time) and narrow paths of the decoder agree with the data for every
// length and any white space, and a stray byte anywhere, inside or between wide blocks,
// fails the whole text.
TEST(ZoltCommon, Base64DecodeAtEveryLengthAndFaultPosition)
{
    quint32 x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int length = 0; length <= 400; ++length) {
        QByteArray data(length, Qt::Uninitialized);
        for (char& c : data)
            c = char(next());
        QByteArray text = Zolt::Base64Lines(data);
        if (length % 7 == 3)
            text.insert(qsizetype(next() % quint32(text.size() + 1)), " \r\n\t");
        QByteArray out;
        ASSERT_TRUE(Zolt::Base64Decode(text, out)) << length;
        ASSERT_EQ(out, data) << length;
        if (text.isEmpty())
            continue;
        for (const char bad : {'*', '-', char(0x80), char(0xFF), '\0'}) {
            QByteArray broken = text;
            broken.insert(qsizetype(next() % quint32(text.size())), bad);
            EXPECT_FALSE(Zolt::Base64Decode(broken, out)) << length << " " << int(bad);
        }
    }
}

TEST(ZoltCommon, SecureRandomStaysInBoundAndCanBePinned)
{
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(Zolt::SecureRandomBounded(7), 7u);
    EXPECT_EQ(Zolt::SecureRandomBounded(0), 0u);
    EXPECT_EQ(Zolt::SecureRandomBytes(33).size(), 33);
    EXPECT_NE(Zolt::SecureRandomBytes(16), Zolt::SecureRandomBytes(16));

    quint32 next = 0;
    Zolt::SetRandomForTests([&](quint32 bound) { return (next++) % bound; });
    EXPECT_EQ(Zolt::SecureRandomBounded(10), 0u);
    EXPECT_EQ(Zolt::SecureRandomBounded(10), 1u);
    EXPECT_EQ(Zolt::SecureRandomBytes(3), QByteArray("\x02\x03\x04", 3));
    Zolt::SetRandomForTests({});
    EXPECT_NE(Zolt::SecureRandomBytes(16), Zolt::SecureRandomBytes(16));
}

TEST(ZoltStream, MemoryStreamPositionsAndSizes)
{
    TMemoryStream m;
    m.Write(QByteArray("abcdef"));
    EXPECT_EQ(m.Position(), 6);
    m.SetPosition(2);
    m.Write(QByteArray("XYZWV"));            // overwrites and grows
    EXPECT_EQ(m.Data(), QByteArray("abXYZWV"));
    m.SetPosition(100);                       // clamped
    EXPECT_EQ(m.Position(), 7);
    m.SetSize(9);                             // zero-extends
    EXPECT_EQ(m.Data(), QByteArray("abXYZWV\0\0", 9));
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    m.SetPosition(1);
    EXPECT_EQ(m.ReadAll(), QByteArray("bX"));

    char buf[4];
    m.SetPosition(1);
    EXPECT_THROW(m.ReadBuffer(buf, 4), EZoltError);

    // CopyFrom with count 0 copies the whole source from its start.
    TMemoryStream src(QByteArray("0123456789"));
    src.SetPosition(5);
    TMemoryStream dst;
    EXPECT_EQ(dst.CopyFrom(src, 0), 10);
    EXPECT_EQ(dst.Data(), QByteArray("0123456789"));
    src.SetPosition(4);
    EXPECT_EQ(dst.CopyFrom(src, 3), 3);
    EXPECT_EQ(dst.Data(), QByteArray("0123456789456"));
    EXPECT_THROW(dst.CopyFrom(src, 10), EZoltError);
}

TEST(ZoltStream, FileStreamModes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    EXPECT_THROW(TFileStream(path, TFileStream::fmOpenRead), EZoltError);
    EXPECT_THROW(TFileStream(path, TFileStream::fmOpenReadWrite), EZoltError);
    {
        TFileStream f(path, TFileStream::fmCreate);
        f.Write(QByteArray("hello world"));
        EXPECT_EQ(f.Size(), 11);
        f.SetSize(5);
        EXPECT_EQ(f.Position(), 5);
    }
    {
        TFileStream f(path, TFileStream::fmOpenReadWrite);
        f.SetPosition(5);
        f.Write(QByteArray("!"));
        f.SetPosition(0);
        EXPECT_EQ(f.ReadAll(), QByteArray("hello!"));
    }
    TFileStream r(path, TFileStream::fmOpenRead);
    EXPECT_EQ(r.Size(), 6);
    EXPECT_THROW(r.Write(QByteArray("x")), EZoltError);
    {
        TFileStream c(path, TFileStream::fmCreate);   // truncates
        EXPECT_EQ(c.Size(), 0);
    }
}
