// OpenSSL's AES-128-CBC as an independent oracle for our cipher (tests only).
// Header-only: the test executables, not the support library, link libcrypto and define
// TOVRA_HAVE_OPENSSL.
#pragma once

#include <QByteArray>

#ifdef TOVRA_HAVE_OPENSSL
#include <openssl/evp.h>
#include <memory>

namespace OpenSslOracle {

// AES-128-CBC without padding over data (a whole number of blocks). Empty on failure.
inline QByteArray Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& data, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || key.size() != 16 || iv.size() != 16 || data.size() % 16 != 0)
        return {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray out(data.size() + 16, '\0');
    int len = 0, fin = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) != 1)
        return {};
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &fin) != 1)
        return {};
    out.resize(len + fin);
    return out;
}

} // namespace OpenSslOracle
#endif
