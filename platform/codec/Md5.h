#pragma once

#include <QByteArrayView>
#include <QString>

// The MD5 digest (RFC 1321) of the bytes as 32 hexadecimal digits, lower case unless upperCase.
// The server protocol uses it for integrity codes and password hashes, not for security.
// Any thread may call it.
QString Md5Hex(QByteArrayView bytes, bool upperCase = false);
