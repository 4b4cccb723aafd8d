// Hexadecimal text of bytes and integers (the general tools; the colour readers use HexToInt),
// and the one reader of a hex digit that every decoder uses. In HexToByte and HexToInt a
// character that is no hex digit counts as 0; nothing raises.
#pragma once

#include <QByteArray>
#include <QString>

// The class lives in a namespace of its own: Util_Hex and Zolt_Hex both offer a THexTool.
namespace Util_Hex {

class THexTool {
public:
    // The value of one hex digit ("0"-"9", "A"-"F", "a"-"f"), or -1 for any other character
    // (the caller chooses what a bad digit means: 0 here, a refused escape in TUriCoder).
    static int DigitValue(QChar c);
    // Two upper-case hex digits, high nibble first.
    static QString ByteToHex(quint8 value);
    // The last two characters of "00" + value as one byte.
    static quint8 HexToByte(const QString& value);
    // result * 16 + nibble for every character, in 32-bit arithmetic (longer texts wrap).
    static qint32 HexToInt(const QString& value);
};

} // namespace Util_Hex
