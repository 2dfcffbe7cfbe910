#pragma once

#include "ZNCodePage.h"
#include "ZNRegionalSettings.h"

#include <QString>

#include <array>
#include <memory>
#include <stdexcept>

class IZNByteLineSource;

// The values of one replication event, in the replication table's column
// order. An empty text means the event has no such value.
enum TZNReplRecordParams {
    rpOriginalRecord,
    rpRecord,
    rpActionNumber,
    rpActionType,
    rpXRecID,
    rpObjectType,
    rpObjectRefType,
    rpDuration,
    rpRecordCount,
    rpDate,
    rpTime,
    rpError,
    rpBulk,
};
inline constexpr int ZN_REPL_PARAM_COUNT = 13;
using TZNReplRecord = std::array<QString, ZN_REPL_PARAM_COUNT>;

// The value's name as written by the command-line tool ("rpDuration").
const char *ReplRecordParamName(int AIndex);

// Lines of a replication log, read forwards.
class IZNReplLineSource
{
public:
    virtual ~IZNReplLineSource() = default;
    // The next line without its line end; empty when nothing is left.
    virtual QString ReadLine() = 0;
    virtual bool EndOfStream() const = 0;
};

// An event the parser cannot take apart; it ends the reading.
class TZNReplParseError : public std::runtime_error
{
public:
    explicit TZNReplParseError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}
};

// Turns a replication log into rows, one event per call. Keeps the session
// type of the last begin event for the end event that follows, so each
// reading has a parser of its own. Not thread-safe.
class TZNReplLogParser
{
public:
    explicit TZNReplLogParser(const TZNRegionalSettings &ASettings) : FSettings(ASettings) {}

    // Reads exactly the lines of the next event (skipping blank lines before
    // it) and returns its row. Throws TZNReplParseError on an iteration line
    // without its two parts.
    TZNReplRecord GetNewRecord(IZNReplLineSource &AReader);

    const QString &SessionType() const { return FSessionType; }
    void SetSessionType(const QString &AValue) { FSessionType = AValue; }
    const TZNRegionalSettings &Settings() const { return FSettings; }

private:
    TZNRegionalSettings FSettings;
    QString FSessionType;
};

// One event of a replication log as read, not yet taken apart: its lines in
// the log's code page, each followed by LF, and the session type its parse
// starts from. The table keeps events and parses one when its values are
// asked for; the parse gives exactly the row GetNewRecord gives.
struct TZNReplEvent
{
    std::shared_ptr<const char[]> Chunk; // shared by the events read together
    quint32 Offset = 0;
    quint32 Length = 0;
    quint8 Kind = 0;
    QString SessionType;

    QByteArrayView Bytes() const { return QByteArrayView(Chunk.get() + Offset, Length); }
    // The row of the event.
    TZNReplRecord Parse(const TZNRegionalSettings &ASettings,
                        const TZNCodePage &ACodePage = TZNCodePage::Windows1251()) const;
};

// Cuts a replication log into events, reading exactly the lines that
// TZNReplLogParser::GetNewRecord reads, without taking them apart. Keeps the
// session type of the reading. Not thread-safe.
class TZNReplEventSplitter
{
public:
    explicit TZNReplEventSplitter(const TZNCodePage &ACodePage = TZNCodePage::Windows1251());

    // The next event, skipping blank lines before it. Throws
    // TZNReplParseError where GetNewRecord does.
    TZNReplEvent Next(IZNByteLineSource &ALines);

private:
    void Append(QByteArrayView ALine);

    TZNCodePage FCodePage;
    std::array<QByteArray, 12> FTokens; // in the code page
    QByteArray FChosenEquals;           // a conflict's last line
    QByteArray FChosenColon;
    QByteArray FTransfer;
    QString FSessionType;
    std::shared_ptr<char[]> FChunk;
    quint32 FChunkSize = 0;
    quint32 FChunkUsed = 0;
    quint32 FEventStart = 0;
};

// Whether a file name marks a replication log: a marker anywhere in it,
// folders included, exactly as written.
bool IsReplLog(const QString &AFileName);
