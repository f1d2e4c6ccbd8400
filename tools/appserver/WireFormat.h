#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/codec/Md5.h" // Md5Hex: the digests of the password hash and the trust code
#include "platform/xml/XMLDom.h"

#include <map>

// The byte-level formats of the application server's HTTP entry point: the form body of a call,
// the "gzipv2" framing of compressed payloads, the error texts a call answers with, and the
// password hash. Stateless; any thread may call them.
//
// The server side of the protocol is written here on its own, apart from the client's
// (updater/server/CompressionUtils.h, NServerMain.h): tests and benchmarks run the client against
// this server, and a mistake in framing code that both shared would pass them on both sides at
// once. Only the primitives both stand on (gzip, MD5, the code pages) are shared.

// The parameters of a form body ("name=value&name2=value2"): names and values percent-decoded
// ("+" is a blank), then read as UTF-8. A name without "=" has an empty value. Later duplicates
// replace earlier ones.
std::map<QString, QString> DecodeFormBody(QByteArrayView body);

// "gzipv2" followed by a gzip stream of the data, at deflate level 1: replies go over a local
// network to a client that waits for each one, where the time of a higher level costs more than
// the bytes it saves (on a Base64 file piece level 6 takes three times as long for 12 % fewer
// bytes).
QByteArray FrameGZipV2(QByteArrayView data);
// The payload itself when it does not start with "gzipv2", else the gunzipped rest. Raises
// EZDecompressionError when the framed stream is corrupt.
QByteArray UnframeGZipV2(QByteArrayView payload);

// The hash a client sends for a password: "ver3:" and the upper-case MD5 of the password's bytes
// in the product's ANSI code page.
QString PasswordHash(const QString &password);

// An error text as the server answers it: prefix ("error:" or "exception:") and a document with
// root ERROR, attribute code and the message as CDATA; an ignorable error also carries an
// IGNORE_PARAMS list with one entry of its own code.
QString ServerErrorText(const QString &prefix, int code, const QString &message, bool ignorable);

// The root element of a new reply document. Its texts serialise as UTF-8 (not as character
// references), the form the client's text scanning of replies expects.
IXMLDOMElement NewReplyRoot(const QString &name);
