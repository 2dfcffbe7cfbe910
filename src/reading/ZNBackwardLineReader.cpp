#include "ZNBackwardLineReader.h"

#include "ZNLineLimit.h"
#include "ZNLogFile.h"

#include <cstring>
#include <deque>

namespace {

// A line that lies inside one block shares the block's memory instead of
// getting an allocation of its own: no malloc per line, and a block is freed
// when its last line goes. Such a line is not followed by a NUL byte.
QByteArray Slice(QByteArray &ABlock, qint64 AOffset, qint64 ALength)
{
    if (ALength <= 0)
        return {};
    QByteArray::DataPointer shared = ABlock.data_ptr();
    shared.ptr += AOffset;
    shared.size = qsizetype(ALength);
    return QByteArray(std::move(shared));
}

// The beginning of a line whose end has been read already: pieces in the order
// they were read, so the earliest bytes of the file come last. Kept as pieces
// so that a line longer than many blocks costs O(length), not O(length^2).
// Only the pieces that can still belong to the line's first AMaxLength bytes
// are kept: the ones read first (the line's end) go when earlier ones come.
class TCarry
{
public:
    explicit TCarry(qint64 AMaxLength) : FMaxLength(AMaxLength) {}

    bool IsEmpty() const { return FTotal == 0; }
    char Front() const { return FPieces.back().front(); }
    void Prepend(QByteArray &ABlock, qint64 ALength)
    {
        if (ALength <= 0)
            return;
        FPieces.push_back(Slice(ABlock, 0, ALength));
        FLength += ALength;
        FTotal += ALength;
        // One byte more than the limit: the first may be the LF of a CR LF.
        while (FLength - FPieces.front().size() > FMaxLength) {
            FLength -= FPieces.front().size();
            FPieces.pop_front();
        }
    }
    void Clear()
    {
        FPieces.clear();
        FLength = FTotal = 0;
    }
    // Bytes of the line in the carry, including those no longer kept.
    qint64 Total() const { return FTotal; }
    // The line made of AData[0, ALength) followed by the carry, skipping the
    // first ASkip bytes of the carry; cut to the first AMaxLength bytes.
    QByteArray Join(const char *AData, qint64 ALength, qint64 ASkip = 0) const
    {
        const qint64 total = ALength + FTotal - ASkip;
        if (total <= FMaxLength && FPieces.size() == 1 && ALength == 0 && ASkip == 0)
            return FPieces.front();
        qint64 room = qMin(total, FMaxLength);
        QByteArray line;
        // Room for the note, so that adding it copies nothing.
        line.reserve(qsizetype(room) + (total > FMaxLength ? 64 : 0));
        line.resize(qsizetype(room));
        char *to = line.data();
        auto copy = [&](const char *AFrom, qint64 ALength) {
            const qint64 length = qMin(ALength, room);
            if (length > 0)
                std::memcpy(to, AFrom, size_t(length));
            to += length;
            room -= length;
        };
        copy(AData, ALength);
        for (auto piece = FPieces.rbegin(); piece != FPieces.rend() && room > 0; ++piece) {
            qint64 length = piece->size();
            const char *from = piece->constData();
            const qint64 skipped = qMin(ASkip, length);
            from += skipped;
            length -= skipped;
            ASkip -= skipped;
            copy(from, length);
        }
        return Noted(std::move(line), total, FMaxLength);
    }

    // A line cut to AMaxLength bytes gets the note that says so.
    static QByteArray Noted(QByteArray ALine, qint64 ATotal, qint64 AMaxLength)
    {
        if (ATotal <= AMaxLength)
            return ALine;
        ALine.truncate(qsizetype(AMaxLength));
        ALine.append(ZNCutLineNote(AMaxLength, ATotal));
        return ALine;
    }

private:
    qint64 FMaxLength;
    std::deque<QByteArray> FPieces;
    qint64 FLength = 0; // of the pieces kept
    qint64 FTotal = 0;
};

const char *FindLastLineFeed(const char *AData, qint64 ALength)
{
#ifdef __GLIBC__
    return static_cast<const char *>(memrchr(AData, '\n', size_t(ALength)));
#else
    for (const char *p = AData + ALength; p != AData;) {
        if (*--p == '\n')
            return p;
    }
    return nullptr;
#endif
}

// Position of the last CR LF pair's CR in AData[0, AEnd), or -1.
qint64 LastEndOfLine(const char *AData, qint64 AEnd)
{
    while (AEnd > 1) {
        const char *lf = FindLastLineFeed(AData + 1, AEnd - 1);
        if (!lf)
            return -1;
        const qint64 at = lf - AData;
        if (AData[at - 1] == '\r')
            return at - 1;
        AEnd = at;
    }
    return -1;
}

} // namespace

TZNBackwardLineReader::TResult TZNBackwardLineReader::Read(const TZNLogFile &AFile, qint64 AEnd,
                                                           qint64 AStart,
                                                           const std::atomic<bool> &AStop,
                                                           const TOptions &AOptions,
                                                           const TLineSink &ASink)
{
    TResult result;
    result.Start = AStart;
    const qint64 blockSize = qMax<qint64>(1, AOptions.BlockSize);
    const qint64 maxLength = qMax<qint64>(1, AOptions.MaxLineLength);
    QByteArray buffer;
    TCarry carry(maxLength);
    bool firstLine = true;
    qint64 position = AStart;

    // ALength: the line's length in the file, which a cut line exceeds.
    auto handOver = [&](QByteArray &&ALine, qint64 ALength, qint64 ABlockPosition, qint64 AStart) {
        if (firstLine) {
            firstLine = false;
            result.FirstLineLength = ALength;
            if (AOptions.Tail == TTail::HoldBack && ALength > 0) {
                result.HeldBackBytes = ALength;
                return;
            }
        }
        ASink(std::move(ALine), ABlockPosition, AStart, ALength);
    };
    // A line inside the block, or one joined with the carry.
    auto sliceOrJoin = [&](const char *ABlock, qint64 AOffset, qint64 ALength, qint64 ASkip = 0) {
        if (carry.IsEmpty())
            return std::pair(TCarry::Noted(Slice(buffer, AOffset, ALength), ALength, maxLength), ALength);
        const qint64 length = ALength + carry.Total() - ASkip;
        QByteArray line = carry.Join(ABlock + AOffset, ALength, ASkip);
        carry.Clear();
        return std::pair(std::move(line), length);
    };

    for (;;) {
        if (AStop.load(std::memory_order_relaxed)) {
            result.Status = TStatus::Stopped;
            return result;
        }
        const qint64 length = qMin(position - AEnd, blockSize);
        const qint64 blockStart = position - qMax<qint64>(length, 0);
        // A fresh block each time: the lines of the last one still share it.
        buffer = QByteArray(qsizetype(qMax<qint64>(length, 0)), Qt::Uninitialized);
        char *block = buffer.data();
        if (length > 0) {
            const qint64 got = AFile.ReadAt(blockStart, block, length);
            if (got != length) {
                const qint64 size = AFile.Size();
                if (AOptions.RestartOnShrink && got >= 0 && size >= 0 && size < position) {
                    // The bytes behind the new end are gone: so is the line
                    // they belonged to. Go on from the new end.
                    carry.Clear();
                    position = qMax(size, AEnd);
                    result.Start = position;
                    result.HeldBackBytes = 0;
                    result.FirstLineLength = -1;
                    firstLine = true;
                    continue;
                }
                result.Status = TStatus::ReadFailed;
                return result;
            }
        }
        if (length > 0 && AOptions.BlockRead)
            AOptions.BlockRead(blockStart, QByteArrayView(block, length));
        const bool reachedLowerEnd = blockStart <= AEnd;

        qint64 end = qMax<qint64>(length, 0);
        // A CR LF pair split between this block and the bytes read before it.
        if (end > 0 && block[end - 1] == '\r' && !carry.IsEmpty() && carry.Front() == '\n') {
            auto [line, lineLength] = sliceOrJoin(nullptr, 0, 0, 1);
            // The line begins behind the LF, the first byte read before.
            handOver(std::move(line), lineLength, blockStart, position + 1);
            --end;
        }
        while (end > 0) {
            const qint64 cr = LastEndOfLine(block, end);
            if (cr < 0)
                break;
            auto [line, lineLength] = sliceOrJoin(block, cr + 2, end - cr - 2);
            handOver(std::move(line), lineLength, blockStart, blockStart + cr + 2);
            end = cr;
            if (AStop.load(std::memory_order_relaxed)) {
                result.Status = TStatus::Stopped;
                return result;
            }
        }
        if (reachedLowerEnd) {
            // The range's first line ends where the next range begins.
            auto [line, lineLength] = sliceOrJoin(block, 0, end);
            handOver(std::move(line), lineLength, blockStart, blockStart);
            return result;
        }
        carry.Prepend(buffer, end);
        position = blockStart;
        if (AOptions.BlockDone)
            AOptions.BlockDone();
    }
}
