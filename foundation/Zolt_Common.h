// Helpers that every layer shares: the error type, the date-time type, trimming,
// ASCII upper-casing, strict UTF-8 and line-broken Base64.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

// Days since 1899-12-30; the fraction is the time of day. No time zone attached.
using TDateTime = double;

// The one exception type of the system; what() carries the exact message text.
class EZoltError : public std::runtime_error {
public:
    explicit EZoltError(const QString& message);
    QString Message() const;
};

namespace Zolt {

// Removes code units <= U+0020 at both ends (QString::trimmed is not the same).
QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);

// Upper-cases a-z only; every other character stays as it is.
QString UpperAscii(const QString& s);

// Decodes UTF-8 strictly: false on any malformed sequence. A leading BOM is kept
// as U+FEFF in the result (callers that must ignore it strip it themselves).
bool DecodeUtf8Strict(const QByteArray& bytes, QString& out);

// Standard Base64 with padding, broken into lines of 76 characters separated by LF.
QByteArray Base64Lines(const QByteArray& data);
// The same into out, which has room for Base64LinesSize(size) characters; that many written.
qsizetype Base64LinesSize(qsizetype size);
void Base64LinesTo(const char* data, qsizetype size, char* out);
// Decodes standard Base64, ignoring white space; false on any other invalid input.
bool Base64Decode(const QByteArray& text, QByteArray& out);
// The same for n characters at text, appended to out; out is left as it was when false.
bool Base64DecodeAppend(const char* text, qsizetype n, QByteArray& out);
// The number of characters of the standard Base64 alphabet (no padding, no white space)
// at the start of text, at most n.
qsizetype Base64AlphabetRun(const char* text, qsizetype n);
// The wide decoder behind the two above: the widest the CPU has (AVX2, else SSE4.1, else
// none) unless a narrower one is forced. Every one gives the same results.
enum TBase64Decoder { bdBest, bdAvx2, bdSse41, bdScalar };
// The decoder in use (never bdBest).
TBase64Decoder Base64DecoderInUse();
// Tests only: forces a decoder, so that one machine runs each one the CPU has; false
// (nothing changed) when the CPU lacks it. bdBest restores the widest.
bool SetBase64DecoderForTests(TBase64Decoder decoder);

// The secure random source of the whole system (QRandomGenerator::system()).
// A value in 0 .. bound-1; a bound of 0 gives 0.
quint32 SecureRandomBounded(quint32 bound);
// n random bytes (none for n <= 0).
QByteArray SecureRandomBytes(int n);
// Only for tests that need a fixed draw: every draw becomes draw(bound) (bytes use bound
// 256). An empty function restores the system source.
void SetRandomForTests(std::function<quint32(quint32)> draw);

} // namespace Zolt
