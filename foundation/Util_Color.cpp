/*
 * Packs, unpacks and converts colours held in 32-bit integers. TColor keeps red in the lowest byte
 * and blue in the third, while TAlphaColor keeps alpha on top, then red, green and blue lowest, so
 * moving between them swaps bytes through the getters. Text runs red first, after alpha if
 * present: Hex2 writes it, and FindHexPairs with PairValue reads it.
 */
#include "foundation/Util_Color.h"

#include "foundation/Util_Hex.h"

#include <QRegularExpression>

namespace {

QString Hex2(int v)
{
    return Util_Hex::THexTool::ByteToHex(quint8(v & 0xFF));
}

// The hex pairs of the leftmost run of `pairs` consecutive pairs; empty when there is none.
QStringList FindHexPairs(const QString& text, int pairs)
{
    // One compiled expression per thread and per run length.
    thread_local const QRegularExpression six(QStringLiteral("([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})"));
    thread_local const QRegularExpression eight(
        QStringLiteral("([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})"));
    // The match is not anchored, so "#112233" yields 11, 22, 33. A count other than 3 selects the
    // four-pair expression.
    const QRegularExpressionMatch m = (pairs == 3 ? six : eight).match(text);
    QStringList r;
    if (!m.hasMatch())
        return r;
    // Capture 0 is the whole match, so the pairs start at 1.
    for (int i = 1; i <= pairs; ++i)
        r << m.captured(i);
    return r;
}

quint32 PairValue(const QString& pair)
{
    // The mask keeps each pair within 255, so the sums in both FromHexString methods cannot carry
    // into a neighbouring channel.
    return quint32(Util_Hex::THexTool::HexToInt(pair)) & 0xFFu;
}

} // namespace

// ---- TColorTool

void TColorTool::Split(TColor color, int& red, int& green, int& blue)
{
    red = GetRValue(color);
    green = GetGValue(color);
    blue = GetBValue(color);
}

int TColorTool::GetRValue(TColor color) { return int(color & 0xFF); }
int TColorTool::GetGValue(TColor color) { return int((color >> 8) & 0xFF); }
int TColorTool::GetBValue(TColor color) { return int((color >> 16) & 0xFF); }

TColor TColorTool::SetRValue(TColor color, int value)
{
    // The top byte survives. The value wraps instead of clamping: 256 stores 0 and -1 stores 255.
    return (color & 0x00FFFF00u) | (quint32(value) & 0xFFu);
}

TColor TColorTool::SetGValue(TColor color, int value)
{
    return (color & 0x00FF00FFu) | ((quint32(value) & 0xFFu) << 8);
}

TColor TColorTool::SetBValue(TColor color, int value)
{
    return (color & 0x0000FFFFu) | ((quint32(value) & 0xFFu) << 16);
}

QString TColorTool::ToHexString(TColor color)
{
    // The top byte is dropped: 0x00332211 gives "112233".
    return Hex2(GetRValue(color)) + Hex2(GetGValue(color)) + Hex2(GetBValue(color));
}

TColor TColorTool::FromHexString(const QString& color, TColor def)
{
    // Eight digits also match, but only the first three pairs count: "80112233" reads 80 as red.
    const QStringList p = FindHexPairs(color, 3);
    if (p.isEmpty())
        return def;
    return PairValue(p[0]) + PairValue(p[1]) * 256u + PairValue(p[2]) * 65536u;
}

TAlphaColor TColorTool::ToAlphaColor(TColor color)
{
    // The result is fully opaque: 0x00332211 becomes 0xFF112233.
    return 0xFF000000u | (quint32(GetRValue(color)) << 16) | (quint32(GetGValue(color)) << 8)
        | quint32(GetBValue(color));
}

// ---- TAlphaColorTool

void TAlphaColorTool::Split(TAlphaColor color, int& alpha, int& red, int& green, int& blue)
{
    alpha = GetAValue(color);
    red = GetRValue(color);
    green = GetGValue(color);
    blue = GetBValue(color);
}

int TAlphaColorTool::GetAValue(TAlphaColor color) { return int((color >> 24) & 0xFF); }
int TAlphaColorTool::GetRValue(TAlphaColor color) { return int((color >> 16) & 0xFF); }
int TAlphaColorTool::GetGValue(TAlphaColor color) { return int((color >> 8) & 0xFF); }
int TAlphaColorTool::GetBValue(TAlphaColor color) { return int(color & 0xFF); }

namespace {
TAlphaColor SetByte(TAlphaColor color, int shift, int value)
{
    // Clears one byte, then fills it: 0xFF112233 with shift 8 and value 0x80 gives 0xFF118033.
    return (color & ~(0xFFu << shift)) | ((quint32(value) & 0xFFu) << shift);
}
} // namespace

TAlphaColor TAlphaColorTool::SetAValue(TAlphaColor color, int value) { return SetByte(color, 24, value); }
TAlphaColor TAlphaColorTool::SetRValue(TAlphaColor color, int value) { return SetByte(color, 16, value); }
TAlphaColor TAlphaColorTool::SetGValue(TAlphaColor color, int value) { return SetByte(color, 8, value); }
TAlphaColor TAlphaColorTool::SetBValue(TAlphaColor color, int value) { return SetByte(color, 0, value); }

QString TAlphaColorTool::ToHexString(TAlphaColor color)
{
    return Hex2(GetAValue(color)) + Hex2(GetRValue(color)) + Hex2(GetGValue(color)) + Hex2(GetBValue(color));
}

TAlphaColor TAlphaColorTool::FromHexString(const QString& color, TAlphaColor def)
{
    // Alpha is required here, so six digits alone return def.
    const QStringList p = FindHexPairs(color, 4);
    if (p.isEmpty())
        return def;
    return PairValue(p[0]) * 16777216u + PairValue(p[1]) * 65536u + PairValue(p[2]) * 256u + PairValue(p[3]);
}

TColor TAlphaColorTool::ToColor(TAlphaColor color)
{
    // Alpha is lost: 0x80112233 becomes 0x00332211, and ToAlphaColor would bring it back as
    // 0xFF112233.
    return quint32(GetRValue(color)) | (quint32(GetGValue(color)) << 8) | (quint32(GetBValue(color)) << 16);
}
