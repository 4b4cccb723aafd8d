/*
 * Converts bytes and integers to and from hexadecimal text. DigitValue classifies a single
 * character and reports a bad one as -1; Nibble turns that into 0 for both readers, HexToByte and
 * HexToInt.
 */
#include "foundation/Util_Hex.h"

namespace {

const char kDigits[] = "0123456789ABCDEF";

// A bad digit counts as 0 in the conversions of this unit.
int Nibble(QChar c)
{
    const int v = Util_Hex::THexTool::DigitValue(c);
    return v < 0 ? 0 : v;
}

} // namespace

namespace Util_Hex {

int THexTool::DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

QString THexTool::ByteToHex(quint8 value)
{
    const QChar d[2] = {QChar(kDigits[value >> 4]), QChar(kDigits[value & 0x0F])};
    return QString(d, 2);
}

quint8 THexTool::HexToByte(const QString& value)
{
    // The padding guarantees two characters: "" is read as "00", "7" as "07", and "1A2B" as "2B".
    const QString s = (QStringLiteral("00") + value).right(2);
    return quint8(Nibble(s.at(0)) * 16 + Nibble(s.at(1)));
}

qint32 THexTool::HexToInt(const QString& value)
{
    // Unsigned, so that overflow wraps and is not undefined; "FFFFFFFF" comes back as -1.
    quint32 r = 0;
    for (QChar c : value)
        r = r * 16u + quint32(Nibble(c));
    return qint32(r);
}

} // namespace Util_Hex
