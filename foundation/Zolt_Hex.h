// Hexadecimal text of bytes and integers for the cipher layer (adds HexToBytes: key bytes from a hex digest).
// Characters that are not hex digits count as 0; nothing raises.
#pragma once

#include "foundation/Util_Hex.h"

#include <QByteArray>
#include <QString>

// The class lives in a namespace of its own: Util_Hex and Zolt_Hex both offer a THexTool.
// ByteToHex, HexToByte and HexToInt are the general tools' own conversions.
namespace Zolt_Hex {

class THexTool : public Util_Hex::THexTool {
public:
    // A "0" is put in front of an odd-length text; then every pair becomes one byte.
    static QByteArray HexToBytes(const QString& value);
};

} // namespace Zolt_Hex
