#pragma once

#include "ZNLogFile.h"

#include <QByteArray>

// Reads a file's lines from its start, through a buffer of 4,096 bytes. A
// line ends at CR LF, at LF or at a lone CR. Not thread-safe.
class TZNForwardLineReader
{
public:
    static constexpr qint64 BufferSize = 4096;

    TZNLogFile::TOpenResult Open(const QString &AFileName);
    // The next line without its line end; empty when nothing is left. False
    // when the file could not be read.
    bool ReadLine(QByteArray &ALine);
    bool EndOfStream();
    // Bytes taken from the file into the buffer so far.
    qint64 Position() const { return FFilePosition; }
    // The file's size when it was opened.
    qint64 Size() const { return FSize; }
    bool Failed() const { return FFailed; }

private:
    bool Fill();

    TZNLogFile FFile;
    char FBuffer[BufferSize];
    qint64 FBufferLength = 0;
    qint64 FBufferPos = 0;
    qint64 FFilePosition = 0;
    qint64 FSize = 0;
    bool FFailed = false;
    bool FAtEnd = false;
};
