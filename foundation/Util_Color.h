// Channel access of colour values and their hex text, the stored form of every colour.
#pragma once

#include <QString>

// $00BBGGRR: red in the lowest byte; the top byte is not a channel.
using TColor = quint32;
// $AARRGGBB: alpha in the top byte, blue in the lowest.
using TAlphaColor = quint32;

class TColorTool {
public:
    static void Split(TColor color, int& red, int& green, int& blue);
    static int GetRValue(TColor color);
    static int GetGValue(TColor color);
    static int GetBValue(TColor color);
    // The channel replaced by the low eight bits of value; the top byte of the result is 0.
    static TColor SetRValue(TColor color, int value);
    static TColor SetGValue(TColor color, int value);
    static TColor SetBValue(TColor color, int value);
    // Six upper-case hex digits: red, green, blue.
    static QString ToHexString(TColor color);
    // The leftmost run of six hex digits (either case) as red, green, blue; def when none.
    static TColor FromHexString(const QString& color, TColor def);
    static TAlphaColor ToAlphaColor(TColor color);   // alpha $FF
};

class TAlphaColorTool {
public:
    static void Split(TAlphaColor color, int& alpha, int& red, int& green, int& blue);
    static int GetAValue(TAlphaColor color);
    static int GetRValue(TAlphaColor color);
    static int GetGValue(TAlphaColor color);
    static int GetBValue(TAlphaColor color);
    // The channel replaced by the low eight bits of value, the other channels kept.
    static TAlphaColor SetAValue(TAlphaColor color, int value);
    static TAlphaColor SetRValue(TAlphaColor color, int value);
    static TAlphaColor SetGValue(TAlphaColor color, int value);
    static TAlphaColor SetBValue(TAlphaColor color, int value);
    // Eight upper-case hex digits: alpha, red, green, blue.
    static QString ToHexString(TAlphaColor color);
    // The leftmost run of eight hex digits (either case) as alpha, red, green, blue; def when none.
    static TAlphaColor FromHexString(const QString& color, TAlphaColor def);
    static TColor ToColor(TAlphaColor color);        // alpha dropped
};
