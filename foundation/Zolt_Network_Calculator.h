// Dotted IPv4 addresses and subnet masks (TquilNetwork_Calculator) and MAC addresses
// (TquilNetwork_MACAddressTool).
#pragma once

#include <QString>
#include <array>

// The octets of an IPv4 address in written order.
using TFourByteArray = std::array<quint8, 4>;

class TquilNetwork_Calculator {
public:
    // Address itself (not trimmed) is four decimal numbers 0..255 joined by ".".
    static bool IsAddressValid(const QString& address);
    // The octets of the trimmed address; four zeros when it is not valid.
    static TFourByteArray StringToBytes(const QString& ipAddress);
    // Address AND mask / address OR NOT mask, dotted; empty unless both (trimmed) are valid.
    static QString NetworkAddress(const QString& ipAddress, const QString& subnetMask);
    static QString BroadcastAddress(const QString& ipAddress, const QString& subnetMask);
    // Prefix length: 8 per leading 255, plus the bits of the first other octet when it is a
    // mask octet; 0 when the text (not trimmed) is not a valid address.
    static qint32 Mask_ToNumber(const QString& subnetMask);
    // The mask of a prefix length, dotted; below 0 gives 0.0.0.0, above 32 is taken as 32.
    static QString Mask_FromNumber(qint32 subnetNumber);
};

class TquilNetwork_MACAddressTool {
public:
    // Strictly six pairs of hexadecimal digits joined by ":".
    static bool IsAddressValid(const QString& address);
    // Six pairs found leniently (anything between them), written upper-case joined by ":".
    static QString SanitizeAddress(const QString& address);
    // The same, joined by separator; empty when six pairs are not found.
    static QString FormatAddress(const QString& address, const QString& separator);
};
