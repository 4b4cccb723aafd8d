// SHA-1 digests over QCryptographicHash.
#include "foundation/Zolt_Hash_SHA1.h"

#include <QCryptographicHash>
#include <QFile>

QString THash_SHA1::FromString(const QString& data)
{
    // Left uninitialized because the loop writes every position, one byte per UTF-16 code unit; a
    // character outside the BMP is two units and so hashes as two '?'.
    QByteArray bytes(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char16_t u = data.at(i).unicode();
        bytes[i] = u < 0x80 ? char(u) : '?';
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString THash_SHA1::FromFile(const QString& fqFilename)
{
    QFile file(fqFilename);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // A read error partway would leave a digest of only part of the file, so it gives the empty
    // string too.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}
