// The start-code cipher: table look-ups, the run-time password and the tools.
#include "foundation/Util_Cryptography.h"

#include "foundation/Zolt_Common.h"
#include "foundation/Zolt_InstallationSettings.h"
#include "foundation/Zolt_SaveFileStream.h"

#include <QFile>
#include <QFileInfo>


// Both overrides hand over the same kTag, so the header written by one is the header expected by
// the other. IsValid looks for that tag too, in the first four bytes of a file.
void TCodec::DoEncryptStream(TStream* source, TStream* destination)
{
    EncryptStreamWithHeader(source, destination, kTag);
}

void TCodec::DoDecryptStream(TStream* source, TStream* destination)
{
    DecryptStreamWithHeader(source, destination, kTag);
}

// ---------------------------------------------------------------------------------------
// Table look-ups.

bool FindStartCode(const QString& value, qint32& secretNbr)
{
    // Cleared first, so a failed look-up leaves 0 and not the caller's old value.
    secretNbr = 0;
    QString code = Zolt::UpperAscii(value);
    // The prefix is tested after upper-casing and removed once: "kernoab12" is looked up as
    // "AB12". A leading blank hides the prefix, because nothing is trimmed here.
    if (code.startsWith(QLatin1String("KERNO")))
        code.remove(0, 5);
    // The first entry with the code wins. Only the given value is upper-cased, so a table code
    // must itself be stored in upper case to be found.
    for (const TStartCodeEntry& e : TInstallationSettings::Instance().StartCodeTable) {
        if (e.Code == code) {
            secretNbr = e.Number;
            return true;
        }
    }
    return false;
}

// The reverse look-up, again won by the first entry that fits. It returns the code as the table
// spells it, and an empty text when no entry has the number.
bool FindSecretNbr(qint32 secretNbr, QString& startCode)
{
    startCode.clear();
    for (const TStartCodeEntry& e : TInstallationSettings::Instance().StartCodeTable) {
        if (e.Number == secretNbr) {
            startCode = e.Code;
            return true;
        }
    }
    return false;
}

bool TquilCryptoTool::IsValid_StartCode(const QString& value)
{
    qint32 nbr = 0;
    return FindStartCode(value, nbr);
}

bool TquilCryptoTool::IsValid_SecretNbr(qint32 value)
{
    QString code;
    return FindSecretNbr(value, code);
}

// The look-up has to come first in the condition: for an unknown code it leaves nbr at 0, which on
// its own would match a secretNbr of 0.
bool TquilCryptoTool::IsValid_Match(const QString& startCode, qint32 secretNbr)
{
    qint32 nbr = 0;
    return FindStartCode(startCode, nbr) && nbr == secretNbr;
}

int TquilCryptoTool::StartCodeCount()
{
    return int(TInstallationSettings::Instance().StartCodeTable.size());
}

QString TquilCryptoTool::GetStartCodeByIndex(int index)
{
    const auto& table = TInstallationSettings::Instance().StartCodeTable;
    // Valid indexes run from 0 to size - 1. The test is needed because the table's index operator
    // is not a checked access.
    if (index < 0 || index >= table.size())
        return QString();
    return table[index].Code;
}

QString TquilCryptoTool::GetPassword(const QString& startCode)
{
    qint32 nbr = 0;
    QString found;
    if (!FindStartCode(startCode, nbr) || !FindSecretNbr(nbr, found))
        return QString();
    const TInstallationSettings& s = TInstallationSettings::Instance();
    // For "AB12" with number 42 this gives "AB12", the separator, "00042" and the tail; a number
    // longer than five digits is kept whole. The start code goes in as spelled by the caller, so
    // "AB12" and "KERNOAB12" find the same entry but make different passwords. Data must be
    // decrypted with the spelling it was encrypted with.
    return startCode + s.Separator + QStringLiteral("%1").arg(nbr, 5, 10, QLatin1Char('0')) + s.Tail;
}

std::unique_ptr<TCodec> TquilCryptoTool::GetCodec()
{
    return std::make_unique<TCodec>();
}

std::unique_ptr<TCodec> TquilCryptoTool::GetCodec(const QString& startCode)
{
    // A valid start code always yields at least its digits, so an empty password can only mean
    // that the code was not found.
    const QString password = GetPassword(startCode);
    if (password.isEmpty())
        return nullptr;
    return std::make_unique<TCodec>(password);
}

std::unique_ptr<TCodec> TquilCryptoTool::CodecForStartCode(const QString& startCode)
{
    // GetPassword copies the text into the password unchanged, so this step is what makes " ab12 "
    // and "AB12" lead to the same key.
    const QString code = Zolt::UpperAscii(Zolt::Trim(startCode));
    // An empty start code selects no cipher without looking at the table, so plain data
    // passes through even where no installation settings are loaded.
    if (code.isEmpty())
        return nullptr;
    return GetCodec(code);
}

namespace {

// The pass-through: as many bytes as the source holds, from its current position. A source
// that is not at its beginning runs short, which is a failure.
bool CopyStream(TStream* source, TStream* destination)
{
    // An empty source skips the loop and counts as a success.
    qint64 remaining = source->Size();
    char buffer[64 * 1024];
    while (remaining > 0) {
        // The limit keeps the last read within what is left: 150000 bytes are asked for as 65536,
        // 65536 and 18928. A read may also return less than asked, and the loop then goes on from
        // there.
        const qint64 n = source->Read(buffer, qMin<qint64>(remaining, sizeof buffer));
        // Without this exit a source that ends early would keep the loop running forever, since
        // remaining would no longer shrink.
        if (n <= 0)
            return false;
        destination->Write(buffer, n);
        remaining -= n;
    }
    return true;
}

// All stream and file tools end up here. Without a codec the encrypt flag has no effect and both
// directions are a plain copy.
bool RunOnStreams(TStream* source, TStream* destination, const QString& startCode, bool encrypt)
{
    if (!source || !destination)
        return false;
    try {
        // The codec is made inside the try, so an exception from the settings or from setting up
        // the key also ends as false.
        const std::unique_ptr<TCodec> codec = TquilCryptoTool::CodecForStartCode(startCode);
        if (!codec)
            return CopyStream(source, destination);
        if (encrypt)
            codec->EncryptStream(source, destination);
        else
            codec->DecryptStream(source, destination);
        return true;
    } catch (...) {
        return false;
    }
}

// The isFile test is needed as well, because exists is also true for a folder.
bool IsExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool RunOnFiles(const QString& sourceFile, const QString& destinationFile, const QString& startCode, bool encrypt)
{
    if (!IsExistingFile(sourceFile) || destinationFile.isEmpty())
        return false;
    // Writing a file onto itself would destroy it before it was read.
    if (TSaveFileStream::IsSameFile(sourceFile, destinationFile))
        return false;
    try {
        // The source is opened before the destination is created, so an exception from opening it
        // leaves the destination untouched.
        TFileStream source(sourceFile, TFileStream::fmOpenRead);
        TSaveFileStream destination(destinationFile);
        if (!RunOnStreams(&source, &destination, startCode, encrypt))
            return false;
        // Reached only after the whole run succeeded. Each earlier return or exception leaves the
        // destination uncommitted, which keeps a file already there in place.
        destination.Commit();
        return true;
    } catch (...) {
        return false;
    }
}

// The caller owns the destination and there is no commit step, so after false the stream may hold
// part of the output.
bool RunFileToStream(const QString& sourceFile, TStream* destination, const QString& startCode, bool encrypt)
{
    if (!IsExistingFile(sourceFile) || !destination)
        return false;
    try {
        TFileStream source(sourceFile, TFileStream::fmOpenRead);
        return RunOnStreams(&source, destination, startCode, encrypt);
    } catch (...) {
        return false;
    }
}

// The source is used from its current position and is not rewound here. The file side follows the
// same commit rule as RunOnFiles.
bool RunStreamToFile(TStream* source, const QString& destinationFile, const QString& startCode, bool encrypt)
{
    if (!source || destinationFile.isEmpty())
        return false;
    try {
        TSaveFileStream destination(destinationFile);
        if (!RunOnStreams(source, &destination, startCode, encrypt))
            return false;
        destination.Commit();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Unlike the stream and file tools, the two string methods have no try block, so codec exceptions
// reach the caller. Without a codec the text comes back as it was.
QString TquilCryptoTool::EncryptString(const QString& srce, const QString& startCode)
{
    const std::unique_ptr<TCodec> codec = TquilCryptoTool::CodecForStartCode(startCode);
    return codec ? codec->EncryptString(srce) : srce;
}

QString TquilCryptoTool::DecryptString(const QString& srce, const QString& startCode)
{
    const std::unique_ptr<TCodec> codec = TquilCryptoTool::CodecForStartCode(startCode);
    return codec ? codec->DecryptString(srce) : srce;
}

bool TquilCryptoStreamTool::Encrypt(TStream* sourceStream, TStream* destinationStream, const QString& startCode)
{
    return RunOnStreams(sourceStream, destinationStream, startCode, true);
}

bool TquilCryptoStreamTool::Decrypt(TStream* sourceStream, TStream* destinationStream, const QString& startCode)
{
    return RunOnStreams(sourceStream, destinationStream, startCode, false);
}

bool TquilCryptoFileTool::Encrypt(const QString& sourceFile, const QString& destinationFile, const QString& startCode)
{
    return RunOnFiles(sourceFile, destinationFile, startCode, true);
}

bool TquilCryptoFileTool::Decrypt(const QString& sourceFile, const QString& destinationFile, const QString& startCode)
{
    return RunOnFiles(sourceFile, destinationFile, startCode, false);
}

bool TquilCryptoFileTool::IsValid(const QString& fqFilename)
{
    QFile file(fqFilename);
    if (!IsExistingFile(fqFilename) || !file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than four bytes yields a shorter array and so compares unequal. Only the tag
    // is looked at; a true result does not say that the rest can be decrypted or which start code
    // it needs.
    return file.read(4) == QByteArray(TCodec::kTag, 4);
}

// The overloads differ in which side is the path: with the path first a file is read into a
// stream, with the stream first a file is written.
bool TquilCryptoStreamFileTool::Encrypt(const QString& sourceFile, TStream* destinationStream, const QString& startCode)
{
    return RunFileToStream(sourceFile, destinationStream, startCode, true);
}

bool TquilCryptoStreamFileTool::Decrypt(const QString& sourceFile, TStream* destinationStream, const QString& startCode)
{
    return RunFileToStream(sourceFile, destinationStream, startCode, false);
}

bool TquilCryptoStreamFileTool::Encrypt(TStream* sourceStream, const QString& destinationFile, const QString& startCode)
{
    return RunStreamToFile(sourceStream, destinationFile, startCode, true);
}

bool TquilCryptoStreamFileTool::Decrypt(TStream* sourceStream, const QString& destinationFile, const QString& startCode)
{
    return RunStreamToFile(sourceStream, destinationFile, startCode, false);
}
