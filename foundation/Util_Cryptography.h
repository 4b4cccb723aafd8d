// The start-code cipher. A start code names an entry of the installation's start-code
// table; from it a password and through it an AES-128 key are made at run time. Data under
// a start code that is not in the table passes through unchanged (the server relies on it).
//
// The table, the password's separator and its four-character tail come from the
// installation settings (TInstallationSettings::Instance()); nothing is compiled in.
#pragma once

#include "foundation/Zolt_Crypt_AES.h"
#include "foundation/Zolt_Stream.h"

#include <QString>
#include <memory>

// The AES-128 codec of the start-code cipher: the header form with the tag "TVC1".
class TCodec : public TquilAES128_Base {
public:
    using TquilAES128_Base::TquilAES128_Base;
    static constexpr const char* kTag = "TVC1";

protected:
    void DoEncryptStream(TStream* source, TStream* destination) override;
    void DoDecryptStream(TStream* source, TStream* destination) override;
};

// Table look-ups. The value is upper-cased (not trimmed) and a leading "KERNO" removed
// before it is compared with the table's codes.
bool FindStartCode(const QString& value, qint32& secretNbr);
bool FindSecretNbr(qint32 secretNbr, QString& startCode);

class TquilCryptoTool {
public:
    static bool IsValid_StartCode(const QString& value);
    static bool IsValid_SecretNbr(qint32 value);
    static bool IsValid_Match(const QString& startCode, qint32 secretNbr);
    static int StartCodeCount();
    static QString GetStartCodeByIndex(int index);   // "" outside 0 .. 258
    // The start code as given + separator + the secret number as at least five digits +
    // tail; "" when the start code is not valid. Built on every call, never stored.
    static QString GetPassword(const QString& startCode);
    // A codec with the zero key and a random IV.
    static std::unique_ptr<TCodec> GetCodec();
    // A codec keyed by the start code's password with a random IV; nullptr when the start
    // code is not valid.
    static std::unique_ptr<TCodec> GetCodec(const QString& startCode);
    // The codec the texts, streams and files of a start code go through: the start code is
    // trimmed and upper-cased first; nullptr (pass-through) when it is empty, without looking
    // at the table, or not valid.
    static std::unique_ptr<TCodec> CodecForStartCode(const QString& startCode);

    // The start code is trimmed and upper-cased first. Failures of the codec (format,
    // encoding) are thrown to the caller.
    static QString EncryptString(const QString& srce, const QString& startCode);
    static QString DecryptString(const QString& srce, const QString& startCode);
};

// Streams. False on a missing stream and on every failure (nothing is thrown); what was
// written into the destination before a failure stays there.
class TquilCryptoStreamTool {
public:
    static bool Encrypt(TStream* sourceStream, TStream* destinationStream, const QString& startCode);
    static bool Decrypt(TStream* sourceStream, TStream* destinationStream, const QString& startCode);
};

// Files. False when the source does not exist, when source and destination are one file,
// and on every failure. The destination is replaced only when the operation succeeded.
class TquilCryptoFileTool {
public:
    static bool Encrypt(const QString& sourceFile, const QString& destinationFile, const QString& startCode);
    static bool Decrypt(const QString& sourceFile, const QString& destinationFile, const QString& startCode);
    // True when the file exists and begins with the tag "TVC1".
    static bool IsValid(const QString& fqFilename);
};

// A file on one side, a stream on the other.
class TquilCryptoStreamFileTool {
public:
    static bool Encrypt(const QString& sourceFile, TStream* destinationStream, const QString& startCode);
    static bool Decrypt(const QString& sourceFile, TStream* destinationStream, const QString& startCode);
    static bool Encrypt(TStream* sourceStream, const QString& destinationFile, const QString& startCode);
    static bool Decrypt(TStream* sourceStream, const QString& destinationFile, const QString& startCode);
};
