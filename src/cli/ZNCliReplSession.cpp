/*
 * Reads a replication log once from its start and hands each parsed row to the caller in file
 * order. TNumberedLines sits between the file and the parser, so a parse error can name the line
 * its event began on; Run resets that mark before each record. Failing to open, a parse error or a
 * read error ends the run with a message, and rows already handed over stay handed over.
 */
#include "ZNCliReplSession.h"

#include "ZNReplFileLines.h"

namespace {

// Counts the lines read, so that an event the parser rejects can be named by
// the line it starts on.
class TNumberedLines : public IZNReplLineSource
{
public:
    explicit TNumberedLines(TZNReplFileLines &ALines) : FLines(ALines) {}

    QString ReadLine() override
    {
        QString line = FLines.ReadLine();
        // Every line counts, blank or not, so numbers match the file; e.g. after two blank lines
        // an event starting on the third reports 3.
        ++FLineNumber;
        if (FEventLine == 0 && !line.isEmpty())
            FEventLine = FLineNumber;
        return line;
    }
    bool EndOfStream() const override { return FLines.EndOfStream(); }

    void StartEvent() { FEventLine = 0; }
    // The first line of the current event that is not blank; 0 when none.
    qint64 EventLine() const { return FEventLine; }

private:
    TZNReplFileLines &FLines;
    qint64 FLineNumber = 0;
    qint64 FEventLine = 0;
};

} // namespace

TZNCliReplSession::TZNCliReplSession(const QString &AFileName, TZNCodePage ACodePage,
                                     const TZNRegionalSettings &ASettings)
    : FFileName(AFileName), FCodePage(std::move(ACodePage)), FSettings(ASettings)
{
}

QString TZNCliReplSession::Run(const TRowHandler &AOnRow)
{
    TZNReplFileLines file(FCodePage);
    if (file.Open(FFileName) != TZNLogFile::TOpenResult::Opened) {
        const QString problem = TZNLogFile::ProblemWith(FFileName);
        // ProblemWith may find nothing wrong with a file that still fails to open; a generic text
        // keeps the result non-empty, since empty means success.
        return problem.isEmpty() ? QStringLiteral("cannot be opened") : problem;
    }
    TNumberedLines lines(file);
    TZNReplLogParser parser(FSettings);
    while (!lines.EndOfStream()) {
        lines.StartEvent();
        TZNReplRecord row;
        try {
            row = parser.GetNewRecord(lines);
        } catch (const TZNReplParseError &error) {
            return QStringLiteral("the event at line %1 cannot be read: %2")
                .arg(lines.EventLine())
                .arg(QString::fromStdString(error.what()));
        }
        // A row parsed while the file failed is not handed over; the read error is reported after
        // the loop.
        if (file.Failed())
            break;
        ++FRows;
        AOnRow(row);
    }
    if (file.Failed())
        return QStringLiteral("read error");
    return {};
}
