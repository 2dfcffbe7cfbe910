#include "ZNForwardLineReader.h"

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

bool TZNForwardLineReader::ReadLine(QByteArray &ALine)
{
    ALine.clear();
    while (!EndOfStream()) {
        const char *start = FBuffer + FBufferPos;
        const qint64 available = FBufferLength - FBufferPos;
        qint64 length = 0;
        while (length < available && start[length] != '\r' && start[length] != '\n')
            ++length;
        ALine.append(start, length);
        FBufferPos += length;
        if (length == available)
            continue;
        const char end = FBuffer[FBufferPos++];
        // The LF of a CR LF may stand in the next buffer.
        if (end == '\r' && !EndOfStream() && FBuffer[FBufferPos] == '\n')
            ++FBufferPos;
        break;
    }
    return !FFailed;
}
