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
    };
    for (auto& r : toByte)
        EXPECT_EQ(T::HexToByte(QString::fromLatin1(r.in)), r.out) << r.in;

    struct { const char* in; qint32 out; } toInt[] = {
        {"ff", 255}, {"1G", 16}, {"", 0}, {"7FFFFFFF", 0x7FFFFFFF}, {"FFFFFFFF", -1},
        {"123456789", 0x23456789},     // the ninth digit wraps the top one out
        {"80000000", qint32(0x80000000u)},
    };
    for (auto& r : toInt)
        EXPECT_EQ(T::HexToInt(QString::fromLatin1(r.in)), r.out) << r.in;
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
