#pragma once

#include "ZNRegionalSettings.h"

#include <QString>

#include <array>
#include <stdexcept>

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

// Whether a file name marks a replication log: a marker anywhere in it,
// folders included, exactly as written.
bool IsReplLog(const QString &AFileName);
