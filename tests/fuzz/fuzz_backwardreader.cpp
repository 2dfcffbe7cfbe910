// TZNBackwardLineReader over a file holding the input, with small blocks:
// the lines handed over, newest first, must be the file cut at every CR LF,
// whatever the block size, the range, the tail rule, a stop, or a file that
// shrinks under the reader; a line beyond the length limit keeps its first
// bytes and the note that it was cut.
//
// Input: byte 0 the block size (1 .. 64), byte 1 picks the range and the
// stop, byte 2 the shrink; the file is the rest.

#include "ZNBackwardLineReader.h"
#include "ZNFuzzCheck.h"
#include "ZNLogFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

using TLines = QList<QByteArray>;
using TTail = TZNBackwardLineReader::TTail;
using TStatus = TZNBackwardLineReader::TStatus;

// Trusted oracle: the text cut at every CR LF, newest line first.
TLines ExpectedLines(const QByteArray &AText)
{
    TLines lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = AText.indexOf("\r\n", start);
        if (at < 0)
            break;
        lines.prepend(AText.mid(start, at - start));
        start = at + 2;
    }
    lines.prepend(AText.mid(start));
    return lines;
}

// What the reader hands over with ATail: a non-empty last line is held back.
TLines WithTail(TLines ALines, TTail ATail, qint64 &AHeldBack)
{
    AHeldBack = 0;
    if (ATail == TTail::HoldBack && !ALines.front().isEmpty()) {
        AHeldBack = ALines.front().size();
        ALines.removeFirst();
    }
    return ALines;
}

bool StartsWith(const TLines &ALines, const TLines &APrefix)
{
    return APrefix.size() <= ALines.size() && ALines.mid(0, APrefix.size()) == APrefix;
}

// A file in memory that the reader opens by name like any log.
class TMemoryFile
{
public:
    TMemoryFile() : FDescriptor(memfd_create("fuzz_backwardreader", MFD_CLOEXEC))
    {
        ZN_FUZZ_CHECK(FDescriptor >= 0);
    }
    void Fill(const QByteArray &AContent)
    {
        ZN_FUZZ_CHECK(ftruncate(FDescriptor, 0) == 0);
        ZN_FUZZ_CHECK(pwrite(FDescriptor, AContent.constData(), size_t(AContent.size()), 0) == AContent.size());
    }
    void Truncate(qint64 ASize) { ZN_FUZZ_CHECK(ftruncate(FDescriptor, off_t(ASize)) == 0); }
    QString Name() const { return QStringLiteral("/proc/self/fd/%1").arg(FDescriptor); }

private:
    int FDescriptor;
};

struct TRead
{
    TLines Lines;
    QList<qint64> Positions;
    QList<qint64> Starts;
    QList<qint64> Lengths;
    TZNBackwardLineReader::TResult Result;
};

TRead Read(const TZNLogFile &AFile, qint64 AEnd, qint64 AStart, const TZNBackwardLineReader::TOptions &AOptions,
           std::atomic<bool> &AStop, const std::function<void(const TRead &)> &AOnLine = {})
{
    TRead read;
    read.Result = TZNBackwardLineReader::Read(AFile, AEnd, AStart, AStop, AOptions,
                                              [&](QByteArray &&ALine, qint64 APosition, qint64 AStart,
                                                  qint64 ALength) {
                                                  read.Starts.append(AStart);
                                                  read.Lengths.append(ALength);
                                                  read.Lines.append(std::move(ALine));
                                                  read.Positions.append(APosition);
                                                  if (AOnLine)
                                                      AOnLine(read);
                                              });
    return read;
}

// A plain read of [AEnd, AStart): the lines and the held-back tail, and the
// block each line was found in: the CR LF in front of a line lies in the block
// handed over with it, the first line of the range comes with the lowest block.
void CheckRange(const TZNLogFile &AFile, const QByteArray &AContent, qint64 AEnd, qint64 AStart, qint64 ABlockSize,
                TTail ATail, qint64 AMaxLineLength = ZN_MAX_LINE_LENGTH)
{
    TZNBackwardLineReader::TOptions options;
    options.Tail = ATail;
    options.BlockSize = ABlockSize;
    options.MaxLineLength = AMaxLineLength;
    std::atomic<bool> stop{false};
    const TRead read = Read(AFile, AEnd, AStart, options, stop);
    qint64 heldBack = 0;
    const TLines whole = WithTail(ExpectedLines(AContent.mid(AEnd, AStart - AEnd)), ATail, heldBack);
    TLines expected;
    for (const QByteArray &line : whole)
        expected.append(line.size() > AMaxLineLength ? line.left(AMaxLineLength) + ZNCutLineNote(AMaxLineLength, line.size())
                                                     : line);
    ZN_FUZZ_CHECK(read.Result.Status == TStatus::Done);
    ZN_FUZZ_CHECK(read.Result.Start == AStart);
    ZN_FUZZ_CHECK(read.Lines == expected);
    ZN_FUZZ_CHECK(read.Result.HeldBackBytes == heldBack);

    qint64 lineEnd = heldBack > 0 ? AStart - heldBack - 2 : AStart;
    for (qsizetype i = 0; i < read.Lines.size(); ++i) {
        const qint64 position = read.Positions[i];
        const qint64 lineStart = lineEnd - whole[i].size();
        // Records are read again from the file by this place.
        ZN_FUZZ_CHECK(read.Starts[i] == lineStart && read.Lengths[i] == whole[i].size());
        ZN_FUZZ_CHECK(position >= AEnd && position <= lineStart);
        ZN_FUZZ_CHECK(i == 0 || position <= read.Positions[i - 1]);
        if (lineStart == AEnd)
            ZN_FUZZ_CHECK(position == AEnd);
        else
            ZN_FUZZ_CHECK(lineStart - 2 >= position && lineStart - 2 < position + ABlockSize);
        lineEnd = lineStart - 2;
    }
}

// Stopped from the sink after ACount lines: what came is the beginning of
// what a full read gives, and little more than was asked for.
void CheckStop(const TZNLogFile &AFile, const QByteArray &AContent, qint64 ABlockSize, qsizetype ACount)
{
    TZNBackwardLineReader::TOptions options;
    options.BlockSize = ABlockSize;
    std::atomic<bool> stop{false};
    const TRead read = Read(AFile, 0, AContent.size(), options, stop,
                            [&](const TRead &ARead) { stop = ARead.Lines.size() >= ACount; });
    const TLines expected = ExpectedLines(AContent);
    ZN_FUZZ_CHECK(StartsWith(expected, read.Lines));
    if (read.Result.Status == TStatus::Done) {
        ZN_FUZZ_CHECK(read.Lines == expected);
    } else {
        ZN_FUZZ_CHECK(read.Result.Status == TStatus::Stopped);
        // A stop is seen within one line: a CR LF split between two blocks
        // hands over the line behind it before the flag is looked at again.
        ZN_FUZZ_CHECK(read.Lines.size() >= ACount && read.Lines.size() <= ACount + 1);
    }
}

// The file is cut to ANewSize once ACount lines have come. Lines already read
// stay as they were; when the reader meets the cut it either fails or, asked
// to, goes on from the new end as if the read had started there.
void CheckShrink(TMemoryFile &AMemory, const TZNLogFile &AFile, const QByteArray &AContent, qint64 ABlockSize,
                 TTail ATail, bool ARestart, qsizetype ACount, qint64 ANewSize)
{
    AMemory.Fill(AContent);
    TZNBackwardLineReader::TOptions options;
    options.Tail = ATail;
    options.BlockSize = ABlockSize;
    options.RestartOnShrink = ARestart;
    std::atomic<bool> stop{false};
    bool truncated = false;
    const TRead read = Read(AFile, 0, AContent.size(), options, stop, [&](const TRead &ARead) {
        if (!truncated && ARead.Lines.size() >= ACount) {
            AMemory.Truncate(ANewSize);
            truncated = true;
        }
    });
    qint64 heldBack = 0;
    const TLines before = WithTail(ExpectedLines(AContent), ATail, heldBack);
    if (read.Result.Status == TStatus::ReadFailed) {
        ZN_FUZZ_CHECK(truncated && !ARestart);
        ZN_FUZZ_CHECK(StartsWith(before, read.Lines));
        return;
    }
    ZN_FUZZ_CHECK(read.Result.Status == TStatus::Done);
    if (read.Result.Start == AContent.size()) {
        ZN_FUZZ_CHECK(read.Lines == before);
        ZN_FUZZ_CHECK(read.Result.HeldBackBytes == heldBack);
        return;
    }
    ZN_FUZZ_CHECK(truncated && ARestart);
    ZN_FUZZ_CHECK(read.Result.Start == ANewSize);
    qint64 heldBackAfter = 0;
    const TLines after = WithTail(ExpectedLines(AContent.left(ANewSize)), ATail, heldBackAfter);
    ZN_FUZZ_CHECK(read.Lines.size() >= after.size());
    const qsizetype earlier = read.Lines.size() - after.size();
    ZN_FUZZ_CHECK(read.Lines.mid(earlier) == after);
    ZN_FUZZ_CHECK(StartsWith(before, read.Lines.mid(0, earlier)));
    ZN_FUZZ_CHECK(read.Result.HeldBackBytes == heldBackAfter);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    static TMemoryFile memory;
    const uint8_t header[3] = {ASize > 0 ? AData[0] : uint8_t(0), ASize > 1 ? AData[1] : uint8_t(0),
                               ASize > 2 ? AData[2] : uint8_t(0)};
    const size_t skip = qMin<size_t>(ASize, 3);
    const QByteArray content(reinterpret_cast<const char *>(AData) + skip, qsizetype(ASize - skip));
    const qint64 size = content.size();
    const qint64 blockSize = header[0] % 64 + 1;

    memory.Fill(content);
    TZNLogFile file;
    ZN_FUZZ_CHECK(file.Open(memory.Name()) == TZNLogFile::TOpenResult::Opened);
    ZN_FUZZ_CHECK(file.Size() == size);

    CheckRange(file, content, 0, size, blockSize, TTail::Push);
    CheckRange(file, content, 0, size, blockSize, TTail::HoldBack);
    // A range inside the file, as the monitor reads what was appended.
    const qint64 end = size ? header[1] % (size + 1) : 0;
    const qint64 start = size - qMin<qint64>(header[1] >> 5, size - end);
    CheckRange(file, content, end, start, blockSize, TTail::Push);
    CheckRange(file, content, end, start, blockSize, TTail::HoldBack);
    // Lines cut at a small limit, whole and inside the file.
    const qint64 maxLineLength = header[2] % 16 + 1;
    CheckRange(file, content, 0, size, blockSize, TTail::Push, maxLineLength);
    CheckRange(file, content, end, start, blockSize, TTail::HoldBack, maxLineLength);
    CheckStop(file, content, blockSize, header[1] % 8 + 1);
    if (size > 0) {
        const qsizetype count = header[2] % 4;
        const qint64 newSize = (qint64(header[2]) * 2654435761u) % size;
        const TTail tail = header[2] & 0x40 ? TTail::HoldBack : TTail::Push;
        CheckShrink(memory, file, content, blockSize, tail, true, count, newSize);
        CheckShrink(memory, file, content, blockSize, tail, false, count, newSize);
    }
    return 0;
}
