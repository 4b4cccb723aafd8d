#include "foundation/Zolt_Common.h"

#include <array>

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringDecoder>

EZoltError::EZoltError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

QString EZoltError::Message() const
{
    return QString::fromUtf8(what());
}

namespace Zolt {

QString Trim(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString TrimLeft(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && s.at(b).unicode() <= 0x20)
        ++b;
    return b == 0 ? s : s.mid(b);
}

QString TrimRight(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && s.at(e - 1).unicode() <= 0x20)
        --e;
    return e == s.size() ? s : s.left(e);
}

QString UpperAscii(const QString& s)
{
    QString r = s;
    for (qsizetype i = 0; i < r.size(); ++i) {
        const char16_t c = r.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            r[i] = QChar(char16_t(c - 32));
    }
    return r;
}

bool DecodeUtf8Strict(const QByteArray& bytes, QString& out)
{
    QStringDecoder dec(QStringConverter::Utf8,
                       QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError())
        return false;
    out = s;
    return true;
}

QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray b64 = data.toBase64();
    if (b64.size() <= 76)
        return b64;
    QByteArray r;
    r.reserve(b64.size() + b64.size() / 76);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            r.append('\n');
        r.append(b64.mid(i, 76));
    }
    return r;
}

bool Base64Decode(const QByteArray& text, QByteArray& out)
{
    // One pass with a table: white space is skipped; the standard alphabet only; padding
    // only at the end of the last whole quantum.
    static const auto table = [] {
        std::array<qint8, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
        for (unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v'})
            t[c] = -2;
        t[static_cast<unsigned char>('=')] = -3;
        return t;
    }();

    QByteArray result;
    result.resize(text.size() / 4 * 3 + 3);
    char* dst = result.data();
    quint32 quantum = 0;
    int filled = 0;   // sextets in the current quantum
    int pad = 0;      // '=' seen
    const auto* p = reinterpret_cast<const unsigned char*>(text.constData());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Whole quanta of the alphabet, the bulk of every line, go four characters at once;
        // the rest (white space, padding, faults) one at a time below.
        if (filled == 0 && pad == 0 && end - p >= 4) {
            const qint8 a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
            if ((a | b | c | d) >= 0) {
                const quint32 q = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
                dst[0] = static_cast<char>(q >> 16);
                dst[1] = static_cast<char>(q >> 8);
                dst[2] = static_cast<char>(q);
                dst += 3;
                p += 4;
                continue;
            }
        }
        const qint8 v = table[*p++];
        if (v == -2)
            continue;
        if (v == -1)
            return false;
        if (v == -3) {
            // '=' may only stand in the last two places of a quantum.
            if (filled < 2)
                return false;
            ++pad;
            ++filled;
        } else {
            if (pad > 0)
                return false;   // data after padding
            quantum = (quantum << 6) | static_cast<quint32>(v);
            ++filled;
        }
        if (filled == 4) {
            if (pad == 0) {
                *dst++ = static_cast<char>(quantum >> 16);
                *dst++ = static_cast<char>(quantum >> 8);
                *dst++ = static_cast<char>(quantum);
            } else if (pad == 1) {
                quantum <<= 6;
                *dst++ = static_cast<char>(quantum >> 16);
                *dst++ = static_cast<char>(quantum >> 8);
            } else {
                quantum <<= 12;
                *dst++ = static_cast<char>(quantum >> 16);
            }
            quantum = 0;
            filled = 0;
        }
    }
    if (filled != 0)
        return false;   // not whole quanta
    result.truncate(dst - result.data());
    out = result;
    return true;
}

namespace {
QMutex g_randomMutex;
std::function<quint32(quint32)> g_randomOverride;

std::function<quint32(quint32)> CurrentOverride()
{
    QMutexLocker lock(&g_randomMutex);
    return g_randomOverride;
}
} // namespace

quint32 SecureRandomBounded(quint32 bound)
{
    if (bound == 0)
        return 0;
    if (auto draw = CurrentOverride())
        return draw(bound) % bound;
    return QRandomGenerator::system()->bounded(bound);
}

QByteArray SecureRandomBytes(int n)
{
    QByteArray r;
    if (n <= 0)
        return r;
    r.resize(n);
    if (auto draw = CurrentOverride()) {
        for (int i = 0; i < n; ++i)
            r[i] = char(draw(256) % 256);
        return r;
    }
    QRandomGenerator* g = QRandomGenerator::system();
    int i = 0;
    while (i < n) {
        quint32 v = g->generate();
        for (int k = 0; k < 4 && i < n; ++k, ++i) {
            r[i] = char(v & 0xFF);
            v >>= 8;
        }
    }
    return r;
}

void SetRandomForTests(std::function<quint32(quint32)> draw)
{
    QMutexLocker lock(&g_randomMutex);
    g_randomOverride = std::move(draw);
}

} // namespace Zolt
