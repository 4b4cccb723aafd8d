/*
 * Turns hex text into bytes pair by pair: "ABC" is padded to "0ABC" and yields 0A BC.
 */
#include "foundation/Zolt_Hex.h"

namespace Zolt_Hex {

QByteArray THexTool::HexToBytes(const QString& value)
{
    const QString s = value.size() % 2 ? QStringLiteral("0") + value : value;
    QByteArray r;
    r.reserve(s.size() / 2);
    for (qsizetype i = 0; i + 1 < s.size(); i += 2)
        r.append(char(HexToByte(s.mid(i, 2))));
    return r;
}

} // namespace Zolt_Hex
