#pragma once

#include "ZNLogFile.h"

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <optional>

// An open log that records refer to by position instead of keeping their
// bytes. It has a handle of its own, so that the records of a log deleted,
// renamed away or replaced under its name stay readable for as long as they
// are shown. Reads are positioned: any thread may read at once.
class TZNLineSource
{
public:
    explicit TZNLineSource(TZNLogFile AFile) : FFile(std::move(AFile)) {}

    qint64 ReadAt(qint64 APosition, char *ABuffer, qint64 ALength) const
    {
        return FFile.ReadAt(APosition, ABuffer, ALength);
    }
    qint64 Size() const { return FFile.Size(); }

private:
    TZNLogFile FFile;
};

// What a reader works out of a long line while its bytes are at hand (its
// fields, say), so that the window never has to read such a line whole.
struct TZNLineDigest
{
    virtual ~TZNLineDigest() = default;
};
// Run on a reader's thread for each line it hands over that is long enough.
using TZNLineDigester = std::function<std::shared_ptr<const TZNLineDigest>(QByteArrayView ALine)>;

// Where a line handed over by a reader lies: its bytes in the file without
// the CR LF. Without a source the line is known by its bytes only.
struct TZNLinePlace
{
    std::shared_ptr<const TZNLineSource> Source;
    qint64 Start = 0;
    qint64 Length = 0;
    // ZNLineHash of the line, when the reader found it: the reader has its
    // bytes at hand, where the window would read them again.
    std::optional<quint32> Hash;
    // The digester's result for a long line; none for the others.
    std::shared_ptr<const TZNLineDigest> Digest;
};
