// Hexadecimal text of bytes and integers for the cipher layer (adds HexToBytes: key bytes from a hex digest).
// Characters that are not hex digits count as 0; nothing raises.
#pragma once

#include <QByteArray>
#include <QString>

// The class lives in a namespace of its own: Util_Hex and Zolt_Hex both offer a THexTool.
namespace Zolt_Hex {

class THexTool {
public:
    // Two upper-case hex digits, high nibble first.
    static QString ByteToHex(quint8 value);
    // The last two characters of "00" + value as one byte.
    static quint8 HexToByte(const QString& value);
    // result * 16 + nibble for every character, in 32-bit arithmetic (longer texts wrap).
    static qint32 HexToInt(const QString& value);
    // A "0" is put in front of an odd-length text; then every pair becomes one byte.
    static QByteArray HexToBytes(const QString& value);
};

} // namespace Zolt_Hex
