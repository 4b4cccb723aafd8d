/*
 * Parses IPv4 and MAC address texts into byte arrays with anchored regular expressions, then
 * computes on the bytes and formats them back to text. The address and mask functions share one
 * IPv4 parser, and the MAC functions share one parser with a strict and a loose mode. Text that
 * does not parse gives false, an empty string, zero bytes or 0, depending on the return type. No
 * state is kept between calls.
 */
#include "foundation/Zolt_Network_Calculator.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_RegEx.h"

#include <QStringList>

namespace {

using TSixByteArray = std::array<quint8, 6>;

bool ParseIPv4(const QString& text, TFourByteArray& octets)
{
    octets = {0, 0, 0, 0};
    TRegularExpression re(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"), roNone);
    // Five matches are the whole text plus the four groups. The pattern admits up to 999, hence
    // the range check on each octet below.
    if (!re.Exec(text) || re.MatchCount() != 5)
        return false;
    TFourByteArray parsed{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = re.GetMatch(i + 1).toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
        parsed[size_t(i)] = quint8(value);
    }
    octets = parsed;
    return true;
}

QString Dotted(const TFourByteArray& octets)
{
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

const QString kPair = QStringLiteral("([0-9a-fA-F]{2})");

bool ParseMac(const QString& text, bool strict, TSixByteArray& bytes)
{
    bytes = {};
    // The loose form accepts any run of characters between pairs, even none, so
    // "00-11-22-aa-bb-cc" and "001122aabbcc" both parse.
    const QString between = strict ? QStringLiteral(":") : QStringLiteral(".*?");
    QStringList pairs;
    for (int i = 0; i < 6; ++i)
        pairs << kPair;
    TRegularExpression re(QLatin1Char('^') + pairs.join(between) + QLatin1Char('$'), roNone);
    if (!re.Exec(text) || re.MatchCount() != 7)
        return false;
    for (int i = 0; i < 6; ++i)
        bytes[size_t(i)] = quint8(re.GetMatch(i + 1).toUInt(nullptr, 16));
    return true;
}

} // namespace

bool TquilNetwork_Calculator::IsAddressValid(const QString& address)
{
    // The text is not trimmed here, so blanks around an address make it invalid, although
    // StringToBytes accepts them.
    TFourByteArray octets;
    return ParseIPv4(address, octets);
}

TFourByteArray TquilNetwork_Calculator::StringToBytes(const QString& ipAddress)
{
    TFourByteArray octets;
    ParseIPv4(Zolt::Trim(ipAddress), octets);
    return octets;
}

QString TquilNetwork_Calculator::NetworkAddress(const QString& ipAddress, const QString& subnetMask)
{
    TFourByteArray address, mask;
    if (!ParseIPv4(Zolt::Trim(ipAddress), address) || !ParseIPv4(Zolt::Trim(subnetMask), mask))
        return QString();
    TFourByteArray result;
    for (size_t i = 0; i < 4; ++i)
        result[i] = quint8(address[i] & mask[i]);
    return Dotted(result);
}

QString TquilNetwork_Calculator::BroadcastAddress(const QString& ipAddress, const QString& subnetMask)
{
    TFourByteArray address, mask;
    if (!ParseIPv4(Zolt::Trim(ipAddress), address) || !ParseIPv4(Zolt::Trim(subnetMask), mask))
        return QString();
    TFourByteArray result;
    for (size_t i = 0; i < 4; ++i)
        result[i] = quint8(address[i] | quint8(~mask[i]));
    return Dotted(result);
}

qint32 TquilNetwork_Calculator::Mask_ToNumber(const QString& subnetMask)
{
    TFourByteArray mask;
    if (!ParseIPv4(subnetMask, mask))
        return 0;
    qint32 bits = 0;
    for (quint8 octet : mask) {
        if (octet == 255) {
            bits += 8;
            continue;
        }
        switch (octet) {
        case 128: bits += 1; break;
        case 192: bits += 2; break;
        case 224: bits += 3; break;
        case 240: bits += 4; break;
        case 248: bits += 5; break;
        case 252: bits += 6; break;
        case 254: bits += 7; break;
        default: break;
        }
        break;   // octets after the first one that is not 255 are not looked at
    }
    return bits;
}

QString TquilNetwork_Calculator::Mask_FromNumber(qint32 subnetNumber)
{
    static const quint8 kPartial[8] = {0, 128, 192, 224, 240, 248, 252, 254};
    // Above 32 counts as 32; zero or less passes both steps below and gives 0.0.0.0. For 20, two
    // octets become 255 and the remaining 4 selects 240.
    qint32 n = qMin(subnetNumber, 32);
    TFourByteArray mask{0, 0, 0, 0};
    size_t next = 0;
    while (n >= 8 && next < 4) {
        mask[next++] = 255;
        n -= 8;
    }
    if (next < 4 && n >= 1 && n <= 7)
        mask[next] = kPartial[n];
    return Dotted(mask);
}

bool TquilNetwork_MACAddressTool::IsAddressValid(const QString& address)
{
    TSixByteArray bytes;
    return ParseMac(address, true, bytes);
}

QString TquilNetwork_MACAddressTool::SanitizeAddress(const QString& address)
{
    return FormatAddress(address, QStringLiteral(":"));
}

QString TquilNetwork_MACAddressTool::FormatAddress(const QString& address, const QString& separator)
{
    TSixByteArray bytes;
    // Parsed loosely, so the input's own separators do not matter: "0-11..." fails for want of a
    // digit, while lower-case pairs come out in upper case.
    if (!ParseMac(address, false, bytes))
        return QString();
    QStringList pairs;
    for (quint8 b : bytes)
        pairs << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(separator);
}
