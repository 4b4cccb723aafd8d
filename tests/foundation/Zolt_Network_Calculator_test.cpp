/*
 * Runs the IPv4 and MAC address helpers over tables of text, each row giving the exact result
 * expected for good, odd or malformed input. The helpers are called without an object, so rows
 * share no state and their order does not matter. Malformed input is reported through the result,
 * not by an exception: false, zero bytes, 0 or empty text, depending on the helper.
 */
#include "foundation/Zolt_Network_Calculator.h"

#include <gtest/gtest.h>

namespace {

// Leading zeros are allowed, but an octet has at most three digits. One final line feed passes,
// two fail. The last row starts with an Arabic-Indic digit, which must not count as a digit.
TEST(NetworkCalculator, IsAddressValid)
{
    const struct {
        QString Text;
        bool Valid;
    } cases[] = {
        {"192.168.1.10", true},     {"192.168.001.010", true}, {"0.0.0.0", true},
        {"255.255.255.255", true},  {"1.2.3.4\n", true},       // the engine's end anchor
        {"256.1.1.1", false},       {"1.2.3.256", false},      {"1.2.3", false},
        {"1.2.3.4.5", false},       {"a.b.c.d", false},        {"", false},
        {" 1.2.3.4", false},        {"1.2.3.4 ", false},       {"1.2.3.4\n\n", false},
        {"1234.1.1.1", false},      {"1.2.3.-4", false},       {"1..2.3", false},
        {QString::fromUtf8("\xD9\xA1.2.3.4"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TquilNetwork_Calculator::IsAddressValid(c.Text), c.Valid) << c.Text.toStdString();
}

// Outer blanks are trimmed here, though IsAddressValid rejects them. The zeros given for bad text
// equal those of a valid 0.0.0.0.
TEST(NetworkCalculator, StringToBytesTrimsAndGivesZerosWhenInvalid)
{
    EXPECT_EQ(TquilNetwork_Calculator::StringToBytes(" 1.2.3.4\t"), (TFourByteArray{1, 2, 3, 4}));
    EXPECT_EQ(TquilNetwork_Calculator::StringToBytes("10.0.0.255"), (TFourByteArray{10, 0, 0, 255}));
    EXPECT_EQ(TquilNetwork_Calculator::StringToBytes("10.0.0.300"), (TFourByteArray{0, 0, 0, 0}));
    EXPECT_EQ(TquilNetwork_Calculator::StringToBytes("10.0.0"), (TFourByteArray{0, 0, 0, 0}));
}

TEST(NetworkCalculator, NetworkAndBroadcastAddress)
{
    const struct {
        QString Address, Mask, Network, Broadcast;
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.0", "192.168.1.255"},
        {"10.1.2.3", "255.255.240.0", "10.1.0.0", "10.1.15.255"},
        {" 192.168.001.010 ", " 255.255.255.000 ", "192.168.1.0", "192.168.1.255"},
        {"172.16.5.4", "0.0.0.0", "0.0.0.0", "255.255.255.255"},
        {"192.168.1.10", "255.255.255", "", ""},
        {"192.168.1.10", "255.255.255.256", "", ""},
        {"192.168.1", "255.255.255.0", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TquilNetwork_Calculator::NetworkAddress(c.Address, c.Mask), c.Network) << c.Address.toStdString();
        EXPECT_EQ(TquilNetwork_Calculator::BroadcastAddress(c.Address, c.Mask), c.Broadcast) << c.Address.toStdString();
    }
}

TEST(NetworkCalculator, MaskToNumber)
{
    const struct {
        QString Mask;
        qint32 Bits;
    } cases[] = {
        {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"255.255.240.0", 20}, {"255.255.255.254", 31},
        {"128.0.0.0", 1},      {"0.0.0.0", 0},          {"255.0.255.0", 8},    {"255.250.0.0", 8},
        {" 255.255.255.0", 0}, {"255.255.255", 0},      {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TquilNetwork_Calculator::Mask_ToNumber(c.Mask), c.Bits) << c.Mask.toStdString();
}

// Counts are clamped to 0..32. For 20, two full octets take 16 bits and the remaining four make
// 240.
TEST(NetworkCalculator, MaskFromNumber)
{
    const struct {
        qint32 Bits;
        QString Mask;
    } cases[] = {
        {24, "255.255.255.0"},   {20, "255.255.240.0"},   {0, "0.0.0.0"},       {1, "128.0.0.0"},
        {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "255.255.255.255"}, {1000, "255.255.255.255"},
        {-1, "0.0.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TquilNetwork_Calculator::Mask_FromNumber(c.Bits), c.Mask) << c.Bits;
    for (qint32 bits = 0; bits <= 32; ++bits)
        EXPECT_EQ(TquilNetwork_Calculator::Mask_ToNumber(TquilNetwork_Calculator::Mask_FromNumber(bits)), bits);
}

// The strict check wants six two-digit pairs joined by colons, in either case. The lenient parse
// also takes other, mixed or absent separators, but no trailing one.
TEST(MACAddressTool, StrictAndLenientForms)
{
    const struct {
        QString Text;
        bool Strict;
        QString Sanitized;   // empty: the lenient parse fails too
    } cases[] = {
        {"00:1a:2B:3c:4D:5e", true, "00:1A:2B:3C:4D:5E"},
        {"00-1A-2B-3C-4D-5E", false, "00:1A:2B:3C:4D:5E"},
        {"001a2b3c4d5e", false, "00:1A:2B:3C:4D:5E"},
        {"00.1a.2b 3c_4d:5e", false, "00:1A:2B:3C:4D:5E"},
        {"00:1a:2b:3c:4d", false, ""},
        {"00:1a:2b:3c:4d:5g", false, ""},
        {"0:1a:2b:3c:4d:5e", false, ""},
        {"00:1a:2b:3c:4d:5e:", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TquilNetwork_MACAddressTool::IsAddressValid(c.Text), c.Strict) << c.Text.toStdString();
        EXPECT_EQ(TquilNetwork_MACAddressTool::SanitizeAddress(c.Text), c.Sanitized) << c.Text.toStdString();
    }
}

// The separator goes only between pairs and may be empty or several characters long.
TEST(MACAddressTool, FormatAddressUsesTheSeparator)
{
    EXPECT_EQ(TquilNetwork_MACAddressTool::FormatAddress("00:1a:2b:3c:4d:5e", "-"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(TquilNetwork_MACAddressTool::FormatAddress("00-1A-2B-3C-4D-5E", ""), "001A2B3C4D5E");
    EXPECT_EQ(TquilNetwork_MACAddressTool::FormatAddress("ff:ff:ff:ff:ff:ff", " : "), "FF : FF : FF : FF : FF : FF");
    EXPECT_EQ(TquilNetwork_MACAddressTool::FormatAddress("not a mac", "-"), "");
}

} // namespace
