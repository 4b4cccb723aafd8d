#include "foundation/Zolt_Common.h"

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
    QByteArray clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
            continue;
        clean.append(c);
    }
    if (clean.isEmpty()) {
        out.clear();
        return true;
    }
    // Standard alphabet only, padding only at the end, whole quanta.
    if (clean.size() % 4 != 0)
        return false;
    qsizetype pad = 0;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const char c = clean.at(i);
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '+' || c == '/';
        if (c == '=') {
            if (i < clean.size() - 2)
                return false;
            ++pad;
        } else if (!alpha || pad > 0) {
            return false;
        }
    }
    auto res = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    if (res.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return false;
    out = res.decoded;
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
