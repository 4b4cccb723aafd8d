// Colour channels and the hex text every stored colour uses.
#include "foundation/Util_Color.h"

#include <gtest/gtest.h>

// FromHexString searches the text for a run of eight hex digits in either case, so a leading # or
// surrounding words do no harm, and it returns the caller's default when no such run exists.
TEST(AlphaColorTool, HexTextTable)
{
    // No row or round trip below has this value as its colour, so getting it back can only mean
    // the fallback was taken.
    constexpr TAlphaColor def = 0x12345678;
    EXPECT_EQ(TAlphaColorTool::ToHexString(0xFFE1AF00), QStringLiteral("FFE1AF00"));
    EXPECT_EQ(TAlphaColorTool::ToHexString(0x0000000A), QStringLiteral("0000000A"));
    struct { const char* text; TAlphaColor out; } rows[] = {
        {"FFE1AF00", 0xFFE1AF00},
        {"#ffe1af00", 0xFFE1AF00},
        {"the colour FFE1AF00 is used", 0xFFE1AF00},
        {"FFE1AF0", def},                  // seven digits
        {"FFE1 AF00", def},                // a gap
        {"zzFFE1AF00FF", 0xFFE1AF00},      // the leftmost eight of a longer run
        {"", def},
        {"\u00e9#00000000", 0},
    };
    for (auto& r : rows)
        EXPECT_EQ(TAlphaColorTool::FromHexString(QString::fromUtf8(r.text), def), r.out) << r.text;
    // Zero is the telling case: ToHexString must pad it to 00000000, because fewer than eight
    // digits would read back as def.
    for (TAlphaColor c : {0u, 0xFFFFFFFFu, 0x80FF0001u, 0x01020304u})
        EXPECT_EQ(TAlphaColorTool::FromHexString(TAlphaColorTool::ToHexString(c), def), c);
}

TEST(ColorTool, HexTextTable)
{
    constexpr TColor def = 0x00ABCDEF;
    // A TColor keeps red in the lowest byte, so red 1, green 2 and blue 3 give 1 + (2 << 8) + (3
    // << 16) = 0x00030201, while the hex text puts red first and reads 010203.
    const TColor rgb = TColorTool::SetBValue(TColorTool::SetGValue(TColorTool::SetRValue(0, 1), 2), 3);
    EXPECT_EQ(rgb, 0x00030201u);
    EXPECT_EQ(TColorTool::ToHexString(rgb), QStringLiteral("010203"));
    EXPECT_EQ(TColorTool::FromHexString(QStringLiteral("010203"), def), rgb);
    struct { const char* text; TColor out; } rows[] = {
        {"#0a0B0c", 0x000C0B0A},
        {"ff00ff00", 0x00FF00FF},          // leftmost six of eight: red ff, green 00, blue ff
        {"12345", def},
        {"12 34 56", def},
    };
    for (auto& r : rows)
        EXPECT_EQ(TColorTool::FromHexString(QString::fromLatin1(r.text), def), r.out) << r.text;
}

TEST(ColorTools, Channels)
{
    int a, r, g, b;
    TAlphaColorTool::Split(0x80112233, a, r, g, b);
    EXPECT_EQ((std::array{a, r, g, b}), (std::array{0x80, 0x11, 0x22, 0x33}));
    EXPECT_EQ(TAlphaColorTool::SetAValue(0x80112233, 0x1FF), 0xFF112233u);   // low eight bits only
    EXPECT_EQ(TAlphaColorTool::SetRValue(0x80112233, 0xAA), 0x80AA2233u);
    EXPECT_EQ(TAlphaColorTool::SetGValue(0x80112233, 0xAA), 0x8011AA33u);
    EXPECT_EQ(TAlphaColorTool::SetBValue(0x80112233, -1), 0x801122FFu);
    // Alpha is dropped and red and blue change places, since the two types store them in opposite
    // order.
    EXPECT_EQ(TAlphaColorTool::ToColor(0x80112233), 0x00332211u);

    TColorTool::Split(0x7F332211, r, g, b);
    EXPECT_EQ((std::array{r, g, b}), (std::array{0x11, 0x22, 0x33}));
    EXPECT_EQ(TColorTool::SetGValue(0x7F332211, 0x44), 0x00334411u);       // top byte cleared
    // The way back makes the colour opaque: alpha becomes FF whatever the top byte held, here 7F.
    EXPECT_EQ(TColorTool::ToAlphaColor(0x7F332211), 0xFF112233u);
    EXPECT_EQ(TColorTool::ToHexString(0x7F332211), QStringLiteral("112233"));
}
