// Shared helpers: trimming, ASCII upper-casing, strict UTF-8, Base64 lines, the random source,
// and the stream layer the records save into.
#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_Stream.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// Every decoder behind Base64Decode (AVX2, SSE4.1 and the scalar one), each forced in turn,
// gives the results of the scalar one: a machine with the wider decoders tests the paths of
// CPUs without them as well. A path this CPU lacks is skipped, and said so.
class Base64Decoders : public ::testing::TestWithParam<Zolt::TBase64Decoder> {
protected:
    void SetUp() override
    {
        if (!Zolt::SetBase64DecoderForTests(GetParam()))
            GTEST_SKIP() << "this CPU lacks the decoder";
        ASSERT_EQ(Zolt::Base64DecoderInUse(), GetParam());
    }
    void TearDown() override { Zolt::SetBase64DecoderForTests(Zolt::bdBest); }

    // Data of n bytes, each n different.
    static QByteArray Data(int n, quint32 seed = 2463534242u)
    {
        QByteArray data(n, Qt::Uninitialized);
        for (char& c : data) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            c = char(seed >> 7);
        }
        return data;
    }
    // The Base64 of data in lines of `line` characters (0: one line) joined by separator.
    static QByteArray Lines(const QByteArray& data, int line, const QByteArray& separator)
    {
        const QByteArray plain = data.toBase64();
        if (line <= 0)
            return plain;
        QByteArray out;
        for (qsizetype at = 0; at < plain.size(); at += line) {
            if (at > 0)
                out += separator;
            out += plain.mid(at, line);
        }
        return out;
    }
    // What the scalar decoder says of text, and the decoder under test agrees.
    static void ExpectSameAsScalar(const QByteArray& text, const std::string& what)
    {
        QByteArray ours = "unchanged";
        const bool ok = Zolt::Base64Decode(text, ours);
        const Zolt::TBase64Decoder under = Zolt::Base64DecoderInUse();
        Zolt::SetBase64DecoderForTests(Zolt::bdScalar);
        QByteArray scalar = "unchanged";
        const bool scalarOk = Zolt::Base64Decode(text, scalar);
        Zolt::SetBase64DecoderForTests(under);
        EXPECT_EQ(ok, scalarOk) << what;
        EXPECT_EQ(ours, scalar) << what;
    }
};

// Lines of 76 (what writers put there), other lengths (a multiple of 4 or not, shorter and
// longer than a wide block), LF or CR LF, with and without a last short line or a line end
// after it, at data lengths around the blocks of 16 and 32 characters (12 and 24 bytes).
TEST_P(Base64Decoders, LineFormsAndLengthsDecodeToTheData)
{
    const int lines[] = {0, 76, 64, 72, 60, 4, 8, 12, 16, 17, 20, 31, 32, 33, 48, 75, 77, 100, 1, 3};
    std::vector<int> sizes;
    for (int n = 0; n <= 100; ++n)
        sizes.push_back(n);
    for (int n : {171, 172, 173, 240, 999, 1000, 1001, 4096, 57 * 40, 57 * 40 + 1, 57 * 40 + 2})
        sizes.push_back(n);
    for (const int n : sizes) {
        const QByteArray data = Data(n, quint32(n) * 2654435761u + 1);
        for (const int line : lines) {
            for (const QByteArray& separator : {QByteArray("\n"), QByteArray("\r\n")}) {
                for (const bool trailing : {false, true}) {
                    QByteArray text = Lines(data, line, separator);
                    if (trailing)
                        text += separator;
                    const std::string what = "bytes " + std::to_string(n) + " line " + std::to_string(line) +
                                             (separator.size() == 2 ? " CRLF" : " LF") + (trailing ? " trailing" : "");
                    QByteArray out;
                    ASSERT_TRUE(Zolt::Base64Decode(text, out)) << what;
                    ASSERT_EQ(out, data) << what;
                    // Appended after what out held already.
                    QByteArray appended = "head";
                    ASSERT_TRUE(Zolt::Base64DecodeAppend(text.constData(), text.size(), appended)) << what;
                    ASSERT_EQ(appended, "head" + data) << what;
                    if (line == 0)
                        break;
                }
                if (line == 0)
                    break;
            }
        }
    }
}

// A stray byte at every place of a text that spans several wide blocks and lines fails the
// whole text and leaves out as it was; white space there changes nothing; padding there is
// judged as the scalar decoder judges it. Replaced and inserted both.
TEST_P(Base64Decoders, ABadByteAtEveryPlaceFailsTheText)
{
    for (const auto& [bytes, line] : {std::pair{150, 76}, std::pair{150, 0}, std::pair{100, 64}, std::pair{72, 0}}) {
        const QByteArray data = Data(bytes);
        const QByteArray text = Lines(data, line, "\n");
        for (qsizetype at = 0; at <= text.size(); ++at) {
            for (const char bad : {'*', '-', '.', char(0x80), char(0xC1), char(0xFF), '\0', '@', '[', '`', '{'}) {
                for (const bool insert : {false, true}) {
                    if (!insert && at == text.size())
                        continue;
                    QByteArray broken = text;
                    if (insert)
                        broken.insert(at, bad);
                    else
                        broken[at] = bad;
                    QByteArray out = "unchanged";
                    ASSERT_FALSE(Zolt::Base64Decode(broken, out)) << at << " " << int(bad) << " " << insert;
                    ASSERT_EQ(out, "unchanged");
                    out = "head";
                    ASSERT_FALSE(Zolt::Base64DecodeAppend(broken.constData(), broken.size(), out));
                    ASSERT_EQ(out, "head");
                }
            }
            for (const char blank : {' ', '\t', '\r', '\n', '\f', '\v'}) {
                QByteArray spaced = text;
                spaced.insert(at, blank);
                QByteArray out;
                ASSERT_TRUE(Zolt::Base64Decode(spaced, out)) << at << " " << int(blank);
                ASSERT_EQ(out, data) << at << " " << int(blank);
            }
            QByteArray padded = text;
            padded.insert(at, '=');
            ExpectSameAsScalar(padded, "'=' inserted at " + std::to_string(at));
            if (at < text.size()) {
                padded = text;
                padded[at] = '=';
                ExpectSameAsScalar(padded, "'=' in place at " + std::to_string(at));
            }
        }
    }
}

// Padding forms, alone and behind a run long enough for every wide decoder.
TEST_P(Base64Decoders, PaddingForms)
{
    struct Row {
        const char* text;
        bool ok;
        QByteArray bytes;
    } rows[] = {
        {"QQ==", true, "A"},         {"QUI=", true, "AB"},       {"QUJD", true, "ABC"},
        {"QQ= =", true, "A"},        {"QQ=\n=", true, "A"},      {"QQ", false, {}},
        {"QQ=", false, {}},          {"Q===", false, {}},        {"====", false, {}},
        {"QQ==QQ==", false, {}},     {"QUI=QQ==", false, {}},    {"QQ===", false, {}},
        {"QUJD=", false, {}},        {"Q", false, {}},           {"QUJDRA==", true, "ABCD"},
        {"QUJDREU=", true, "ABCDE"}, {"QUJDREVG", true, "ABCDEF"}, {"", true, {}},
    };
    const QByteArray lead = Lines(Data(96), 0, "");   // 128 characters, whole quanta
    const QByteArray leadBytes = Data(96);
    for (const Row& r : rows) {
        for (const bool led : {false, true}) {
            const QByteArray text = (led ? lead : QByteArray()) + r.text;
            QByteArray out = "unchanged";
            ASSERT_EQ(Zolt::Base64Decode(text, out), r.ok) << r.text << " " << led;
            EXPECT_EQ(out, r.ok ? (led ? leadBytes : QByteArray()) + r.bytes : QByteArray("unchanged")) << r.text;
        }
    }
}

// The count of alphabet characters at the start of a text stops at the first other byte,
// wherever it stands in or between blocks, and never reads past n.
TEST_P(Base64Decoders, AlphabetRunStopsAtTheFirstOtherByte)
{
    const QByteArray text = Lines(Data(120), 0, "");   // 160 alphabet characters
    for (qsizetype n = 0; n <= text.size(); ++n) {
        // Only n bytes of it exist: a copy of exactly n bytes, so a read past it is caught
        // by the address sanitizer.
        const std::unique_ptr<char[]> exact(new char[size_t(std::max<qsizetype>(n, 1))]);
        std::memcpy(exact.get(), text.constData(), size_t(n));
        ASSERT_EQ(Zolt::Base64AlphabetRun(exact.get(), n), n);
        for (qsizetype at = 0; at < n; ++at) {
            for (const char stop : {'=', '\n', '\r', ' ', '*', char(0x80), char(0xFF), '\0', '<'}) {
                exact[size_t(at)] = stop;
                ASSERT_EQ(Zolt::Base64AlphabetRun(exact.get(), n), at) << n << " " << at << " " << int(stop);
                exact[size_t(at)] = text[at];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Base64Decoders,
                         ::testing::Values(Zolt::bdAvx2, Zolt::bdSse41, Zolt::bdScalar),
                         [](const ::testing::TestParamInfo<Zolt::TBase64Decoder>& info) {
                             return info.param == Zolt::bdAvx2    ? std::string("Avx2")
                                    : info.param == Zolt::bdSse41 ? std::string("Sse41")
                                                                  : std::string("Scalar");
                         });

// The switch refuses a decoder the CPU does not have, and the best is the widest it has.
TEST(ZoltCommon, Base64DecoderSwitchFollowsTheCpu)
{
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool sse41 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
#else
    const bool avx2 = false, sse41 = false;
#endif
    ASSERT_TRUE(Zolt::SetBase64DecoderForTests(Zolt::bdBest));
    EXPECT_EQ(Zolt::Base64DecoderInUse(), avx2 ? Zolt::bdAvx2 : sse41 ? Zolt::bdSse41 : Zolt::bdScalar);
    EXPECT_EQ(Zolt::SetBase64DecoderForTests(Zolt::bdAvx2), avx2);
    EXPECT_EQ(Zolt::SetBase64DecoderForTests(Zolt::bdSse41), sse41);
    EXPECT_TRUE(Zolt::SetBase64DecoderForTests(Zolt::bdScalar));
    EXPECT_EQ(Zolt::Base64DecoderInUse(), Zolt::bdScalar);
    Zolt::SetBase64DecoderForTests(Zolt::bdBest);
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
