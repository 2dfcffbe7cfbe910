#include "ZNForwardLineReader.h"

#include <cstring>

TZNLogFile::TOpenResult TZNForwardLineReader::Open(const QString &AFileName)
{
    const TZNLogFile::TOpenResult result = FFile.Open(AFileName);
    if (result == TZNLogFile::TOpenResult::Opened)
        FSize = FFile.Size();
    return result;
}

bool TZNForwardLineReader::Fill()
{
    if (FAtEnd)
        return false;
    const qint64 read = FFile.ReadAt(FFilePosition, FBuffer, BufferSize);
    if (read < 0)
        FFailed = true;
    if (read <= 0) {
        FAtEnd = true;
        FBufferLength = FBufferPos = 0;
        return false;
    }
    FFilePosition += read;
    FBufferLength = read;
    FBufferPos = 0;
    return true;
}

bool TZNForwardLineReader::EndOfStream()
{
    return FBufferPos >= FBufferLength && !Fill();
}

QByteArrayView TZNForwardLineReader::ReadLineView()
{
    if (EndOfStream())
        return {};
    const char *start = FBuffer + FBufferPos;
    const size_t available = size_t(FBufferLength - FBufferPos);
    const void *cr = std::memchr(start, '\r', available);
    const void *lf = std::memchr(start, '\n', cr ? size_t(static_cast<const char *>(cr) - start) : available);
    const char *end = static_cast<const char *>(lf ? lf : cr);
    // A line that crosses the buffer's end, or whose CR may be followed by
    // an LF in the next buffer, is put together.
    if (!end || (*end == '\r' && end + 1 == FBuffer + FBufferLength)) {
        ReadLine(FLine);
        return FLine;
    }
    FBufferPos = end + 1 - FBuffer;
    if (*end == '\r' && FBuffer[FBufferPos] == '\n')
        ++FBufferPos;
    return QByteArrayView(start, end - start);
}

bool TZNForwardLineReader::ReadLine(QByteArray &ALine)
{
    // Keeps the line's memory for the next line.
    ALine.resize(0);
    qint64 total = 0;
    while (!EndOfStream()) {
        const char *start = FBuffer + FBufferPos;
        const size_t available = size_t(FBufferLength - FBufferPos);
        const void *cr = std::memchr(start, '\r', available);
        const void *lf = std::memchr(start, '\n', cr ? size_t(static_cast<const char *>(cr) - start) : available);
        const char *end = static_cast<const char *>(lf ? lf : cr);
        const qint64 length = end ? end - start : qint64(available);
        // Past the limit the rest of the line is only counted.
        if (total < FMaxLineLength)
            ALine.append(start, qMin(length, FMaxLineLength - total));
        total += length;
        FBufferPos += length;
        if (!end)
            continue;
        const char lineEnd = FBuffer[FBufferPos++];
        // The LF of a CR LF may stand in the next buffer.
        if (lineEnd == '\r' && !EndOfStream() && FBuffer[FBufferPos] == '\n')
            ++FBufferPos;
        break;
    }
    if (total > FMaxLineLength)
        ALine += ZNCutLineNote(FMaxLineLength, total);
    return !FFailed;
}
