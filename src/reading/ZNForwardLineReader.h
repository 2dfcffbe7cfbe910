#pragma once

#include "ZNLineLimit.h"
#include "ZNLogFile.h"

#include <QByteArray>

// Lines of 8-bit text, read forwards.
class IZNByteLineSource
{
public:
    virtual ~IZNByteLineSource() = default;
    // The next line without its line end; empty when nothing is left. False
    // when the source could not be read.
    virtual bool ReadLine(QByteArray &ALine) = 0;
    // The next line as ReadLine gives it, valid until the source is used
    // again (EndOfStream included).
    virtual QByteArrayView ReadLineView()
    {
        ReadLine(FLastLine);
        return FLastLine;
    }
    virtual bool EndOfStream() = 0;

private:
    QByteArray FLastLine;
};

// Reads a file's lines from its start, through a buffer of 4,096 bytes. A
// line ends at CR LF, at LF or at a lone CR; one longer than the limit keeps
// its first bytes and the note that it was cut. Not thread-safe.
class TZNForwardLineReader : public IZNByteLineSource
{
public:
    static constexpr qint64 BufferSize = 4096;

    TZNLogFile::TOpenResult Open(const QString &AFileName);
    bool ReadLine(QByteArray &ALine) override;
    // A line that lies in the buffer is not copied.
    QByteArrayView ReadLineView() override;
    bool EndOfStream() override;
    // Bytes taken from the file into the buffer so far.
    qint64 Position() const { return FFilePosition; }
    // The file's size when it was opened.
    qint64 Size() const { return FSize; }
    bool Failed() const { return FFailed; }
    // For the tests: the limit is far beyond any line they would write.
    void SetMaxLineLength(qint64 ALength) { FMaxLineLength = qMax<qint64>(1, ALength); }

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
    qint64 FMaxLineLength = ZN_MAX_LINE_LENGTH;
    QByteArray FLine; // a line that crosses the buffer's end
};
