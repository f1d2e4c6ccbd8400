/*
 * Implements the whole-stream helpers. Loads start from position 0 and read the stream's full
 * size. Saves write at the current position, or at the end when appending. Each file overload
 * opens a TFileStream that closes when the call returns.
 */
#include "basalt/utils/NSysClasses.h"

#include "platform/os/Files.h"
#include "platform/streams/Streams.h"

bool IsDesignTime()
{
    return false;
}

QByteArray TfxStreamPr::LoadBytes(TStream &stream)
{
    stream.SetPosition(0);
    QByteArray bytes(qsizetype(stream.Size()), Qt::Uninitialized);
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void TfxStreamPr::SaveBytes(TStream &stream, const QByteArray &bytes, bool append)
{
    if (append)
        stream.Seek(0, soEnd);
    stream.WriteBuffer(bytes);
}

void TfxStreamPr::SaveBytes(const QString &fileName, const QByteArray &bytes, bool append)
{
    // If the file is missing, fmCreate is used instead, so asking to append to a new file simply
    // creates it. When appending, the stream overload then seeks to the end before writing.
    const bool appending = append && FileExists(fileName);
    TFileStream file(fileName, appending ? fmOpenWrite | fmShareDenyWrite : fmCreate);
    SaveBytes(file, bytes, appending);
}

QString TfxStreamPr::LoadText(TStream &stream, std::optional<TEncoding> encoding)
{
    // Only the decoded Text is returned. Whatever else the decoder reports about the byte-order
    // mark is dropped.
    return DecodeDetectingBom(LoadBytes(stream), encoding.value_or(TEncoding::Ansi)).Text;
}

void TfxStreamPr::SaveToFile(TStream &stream, const QString &fileName)
{
    TFileStream file(fileName, fmCreate);
    file.CopyFrom(stream, 0);
}

void TfxStreamPr::WriteStr(TStream &stream, const QString &text)
{
    stream.WriteBuffer(EncodeText(text, TEncoding::UTF16LE));
}
