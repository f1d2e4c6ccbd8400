/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest and returns the digest as hexadecimal text,
 * upper-cased only on request.
 */
#include "platform/codec/Md5.h"

#include <QByteArray>

#include <openssl/evp.h>

QString Md5Hex(QByteArrayView bytes, bool upperCase)
{
    // EVP_MAX_MD_SIZE fits any digest; length receives the byte count actually written.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(),
               static_cast<size_t>(bytes.size()),
               digest,
               &length,
               EVP_md5(),
               nullptr);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
    return QString::fromLatin1(upperCase ? hex.toUpper() : hex);
}
