#pragma once

#include "ZNLineLimit.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <vector>

class TZNLogFile;

// Reads a byte range of a log backwards in blocks and hands over every line,
// last line first. A line ends at CR LF only; the line handed over is without
// it. A line longer than MaxLineLength keeps its first bytes followed by a
// note that it was cut. A plain loop over a file and a stop flag: the reader threads run it, and
// tests run it without a thread.
class TZNBackwardLineReader
{
public:
    static constexpr qint64 BlockSize = 51200;

    enum class TTail {
        // The bytes behind the last CR LF are handed over as a line of their
        // own (an empty one when the range ends with CR LF).
        Push,
        // A non-empty unterminated tail is held back: its writer may not have
        // finished it. Its length is reported instead.
        HoldBack,
    };
    enum class TStatus { Done, Stopped, ReadFailed };
    struct TResult
    {
        TStatus Status = TStatus::Done;
        qint64 HeldBackBytes = 0;
        // Bytes in the file of the first line met (the last of the range),
        // handed over or held back; -1 when none was met.
        qint64 FirstLineLength = -1;
        // Upper end of the range actually read: lower than asked when the file
        // shrank under the reader and ARestartOnShrink was set.
        qint64 Start = 0;
    };

    // Called per line with the first byte of the block being split, and where
    // the line lies in the file: its first byte and its length without the
    // CR LF (more than the line's size when it was cut).
    using TLineSink = std::function<void(QByteArray &&ALine, qint64 ABlockPosition, qint64 AStart, qint64 ALength)>;

    struct TOptions
    {
        TTail Tail = TTail::Push;
        // When a read comes back short because the file shrank, drop the
        // partial line and go on from the file's new end instead of failing.
        bool RestartOnShrink = false;
        qint64 BlockSize = TZNBackwardLineReader::BlockSize;
        qint64 MaxLineLength = ZN_MAX_LINE_LENGTH;
        // Called when a block's lines are handed over and more blocks follow.
        std::function<void()> BlockDone;
        // Called with each block's first byte and its bytes as they were
        // read, before its lines are handed over.
        std::function<void(qint64 APosition, QByteArrayView ABytes)> BlockRead;
    };

    // Reads [AEnd, AStart).
    static TResult Read(const TZNLogFile &AFile, qint64 AEnd, qint64 AStart,
                        const std::atomic<bool> &AStop, const TOptions &AOptions,
                        const TLineSink &ASink);
};
