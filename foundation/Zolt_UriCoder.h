// TUriCoder: percent-encoding and decoding, and taking a URL apart into a TUrlRec and
// putting it together again.
#pragma once

#include <QString>
#include <QStringList>
#include <bitset>
#include <initializer_list>

// Single-byte characters (0..255) that EncodeEx always escapes.
class TUnsafeCharSet {
public:
    TUnsafeCharSet() = default;
    TUnsafeCharSet(std::initializer_list<char> chars)
    {
        for (char c : chars)
            Include(uchar(c));
    }
    void Include(uchar c) { FBits.set(c); }
    bool Contains(char16_t c) const { return c < 256 && FBits.test(c); }

private:
    std::bitset<256> FBits;
};

struct TUrlRec {
    QString Protocol;        // the scheme, without "://"
    QString Domain;          // the host, without port
    qint32 Port = 0;         // 0 when none is given
    QString Path;            // after the host, without its leading "/"
    QStringList QueryK;      // query keys in order, not decoded
    QStringList QueryV;      // values, index for index with QueryK, not decoded
};

class TUriCoder {
public:
    // UTF-8 percent-encoding: A-Z a-z 0-9 ! ' ( ) * - . _ ~ stay, a blank becomes "+" when
    // spaceToPlus, everything else becomes "%XX" per UTF-8 byte.
    static QString Encode(const QString& aSrc, bool spaceToPlus);
    // Escapes only what is unsafe for the caller: characters in unsafeChars, controls below
    // U+0020 and characters from U+20AC on; every other character is copied, also non-ASCII.
    // An escaped character is written as "%XX" per byte of its UTF-8 form.
    static QString EncodeEx(const QString& s, const TUnsafeCharSet& unsafeChars);
    // "+" becomes a blank, "%XX" the one character U+00XX (so UTF-8 comes out one character
    // per byte; UnUTF8 turns that into text). Throws EZoltError on a malformed escape.
    static QString Decode(const QString& aSrc);
    // True when every character of s is below U+0100 and those bytes form valid UTF-8.
    static bool IsUTF8(const QString& s);
    // The UTF-8 text that the bytes of s form when IsUTF8(s), else s unchanged.
    static QString UnUTF8(const QString& s);

    static TUrlRec Split(const QString& url);
    // Throws EZoltError "Url key/value mismatch" when QueryK and QueryV differ in length.
    static QString Build(const TUrlRec& url, bool encode, bool spaceToPlus);
};
