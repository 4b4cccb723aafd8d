// THash_SHA1: SHA-1 digests of texts and files as 40 lower-case hexadecimal digits.
#pragma once

#include <QString>

class THash_SHA1 {
public:
    // The digest of the text taken as 7-bit ASCII: every UTF-16 code unit below U+0080 is
    // that byte, every other code unit hashes as '?' (0x3F).
    static QString FromString(const QString& data);
    // The digest of the file's bytes; the empty string when the file cannot be read.
    static QString FromFile(const QString& fqFilename);
};
