// Both hex units (Util_Hex and Zolt_Hex) must agree on every conversion they share.
#include "foundation/Util_Hex.h"
#include "foundation/Zolt_Hex.h"

#include <gtest/gtest.h>

template <typename Tool>
class HexTool : public ::testing::Test {};
using HexTools = ::testing::Types<Util_Hex::THexTool, Zolt_Hex::THexTool>;
TYPED_TEST_SUITE(HexTool, HexTools);

TYPED_TEST(HexTool, SharedConversions)
{
    using T = TypeParam;
    struct { quint8 v; const char* hex; } bytes[] = {{0, "00"}, {10, "0A"}, {171, "AB"}, {255, "FF"}};
    for (auto& r : bytes)
        EXPECT_EQ(T::ByteToHex(r.v), QString::fromLatin1(r.hex));

    struct { const char* in; int out; } toByte[] = {
        {"A", 10}, {"ABC", 188}, {"", 0}, {"ZZ", 0}, {"fe", 254}, {"g1", 1}, {"0a", 10},
        {"/:", 0}, {"@9", 9}, {"`f", 15}, {"1G", 16},
    };
    for (auto& r : toByte)
        EXPECT_EQ(T::HexToByte(QString::fromLatin1(r.in)), r.out) << r.in;

    struct { const char* in; qint32 out; } toInt[] = {
        {"ff", 255}, {"1G", 16}, {"", 0}, {"G", 0}, {"a:b", 0xA0B}, {"7FFFFFFF", 0x7FFFFFFF}, {"FFFFFFFF", -1},
        {"123456789", 0x23456789},     // the ninth digit wraps the top one out
        {"80000000", qint32(0x80000000u)},
    };
    for (auto& r : toInt)
        EXPECT_EQ(T::HexToInt(QString::fromLatin1(r.in)), r.out) << r.in;
}

// The one digit reader: every character next to the digit ranges is no digit, nor is a
// digit of another script; the conversions above read such a character as 0, the URI
// decoder refuses it (Zolt_UriCoder_test).
TEST(UtilHex, DigitValue)
{
    struct { char16_t c; int v; } rows[] = {
        {u'0', 0}, {u'9', 9}, {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15},
        {u'/', -1}, {u':', -1}, {u'@', -1}, {u'G', -1}, {u'`', -1}, {u'g', -1}, {u' ', -1}, {0, -1},
        {u'\uFF21', -1},   // a full-width A
        {u'\u0661', -1},   // an Arabic-Indic one
    };
    for (auto& r : rows)
        EXPECT_EQ(Util_Hex::THexTool::DigitValue(QChar(r.c)), r.v) << int(r.c);
}

TEST(ZoltHex, HexToBytes)
{
    struct { const char* in; QByteArray out; } rows[] = {
        {"ABC", QByteArray("\x0A\xBC", 2)},
        {"", QByteArray()},
        {"00ff10", QByteArray("\x00\xFF\x10", 3)},
        {"x1", QByteArray("\x01", 1)},
        {"da39a3ee5e6b4b0d3255bfef95601890afd80709",
         QByteArray::fromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709")},
    };
    for (auto& r : rows)
        EXPECT_EQ(Zolt_Hex::THexTool::HexToBytes(QString::fromLatin1(r.in)), r.out) << r.in;
}
