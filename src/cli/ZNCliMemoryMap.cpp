/*
 * Finds a log's memory report at a given position counted from the newest, prints its runs as JSON
 * lines on stdout and, on request, saves its map as a PNG. RunMemoryMap reads the log forward
 * once, keeping only the last AIndex + 1 matching records in a deque, then decodes the oldest one
 * kept, which is the AIndex-th from the end. Every failure is said through ZNCliComplain and
 * returns 1.
 */
#include "ZNCliMemoryMap.h"
#include "ZNCliComplain.h"
#include "ZNCliJson.h"

#include "ZNForwardLineReader.h"
#include "ZNLineParser.h"
#include "ZNLogFile.h"
#include "ZNMemoryReport.h"

#include <QImage>

#include <cstdio>
#include <deque>

namespace {

// One matching record: its 1-based line number, kept for the decode error message, and its info
// field.
struct TFound
{
    qint64 LineNumber = 0;
    QByteArray Info;
};

// As the map window draws it.
QImage MapPicture(const TMemoryMapEx &AMap)
{
    QImage image(ZN_MAP_PICTURE_WIDTH, ZN_MAP_PICTURE_HEIGHT, QImage::Format_RGB32);
    // bytesPerLine / 4 is the row stride in 32-bit pixels, which can exceed the width when rows
    // are padded.
    ZNPaintMemoryMap(AMap, reinterpret_cast<std::uint32_t *>(image.bits()), image.bytesPerLine() / 4);
    return image;
}

} // namespace

int RunMemoryMap(const QString &ALog, int AIndex, const QString &APngFile)
{
    TZNForwardLineReader reader;
    if (reader.Open(ALog) != TZNLogFile::TOpenResult::Opened) {
        const QString problem = TZNLogFile::ProblemWith(ALog);
        // A generic message is used when ProblemWith finds nothing to say.
        ZNCliComplain(ALog, problem.isEmpty() ? QStringLiteral("cannot be opened") : problem);
        return 1;
    }
    // The table shows the newest first: keep the last AIndex + 1 reports.
    const TZNLineParser parser;
    std::deque<TFound> found;
    TZNRecordFields fields;
    qint64 lineNumber = 0;
    QByteArray line;
    while (!reader.EndOfStream() && reader.ReadLine(line)) {
        ++lineNumber;
        // A cheap byte search skips parsing most lines; the exact comparison of the exception
        // field below rejects lines that only mention the word elsewhere.
        if (!line.contains("EMemoryReport"))
            continue;
        parser.Parse(line, fields);
        const TZNSpan exception = fields.Spans[ExceptionColumn];
        if (!exception.HasValue() || QByteArrayView(line.constData() + exception.Offset, exception.Length) != "EMemoryReport")
            continue;
        const TZNSpan info = fields.Spans[InfoColumn];
        found.push_back({lineNumber, info.HasValue() ? line.mid(info.Offset, info.Length) : QByteArray()});
        // With AIndex 2 at most three records are kept, and after the loop the front one is the
        // third newest.
        if (qsizetype(found.size()) > AIndex + 1)
            found.pop_front();
    }
    if (reader.Failed()) {
        ZNCliComplain(ALog, QStringLiteral("cannot be read"));
        return 1;
    }
    if (qsizetype(found.size()) <= AIndex) {
        ZNCliComplain(ALog, AIndex == 0 ? QStringLiteral("has no memory report")
                                   : QStringLiteral("has %1 memory reports, not %2").arg(found.size()).arg(AIndex + 1));
        return 1;
    }
    const TFound &chosen = found.front();
    TZNMemoryReport report;
    try {
        report = TZNMemoryReport::Decode(chosen.Info);
    } catch (const TZNMemoryReportError &e) {
        ZNCliComplain(ALog, QStringLiteral("line %1: %2").arg(chosen.LineNumber).arg(QString::fromStdString(e.what())));
        return 1;
    }
    QByteArray out;
    for (const TZNMemoryReport::TRun &run : report.Runs()) {
        out += "{\"first\":" + QByteArray::number(run.First) + ",\"last\":" + QByteArray::number(run.Last)
               + ",\"address\":" + ZNJsonString(TZNMemoryReport::Address(run.First))
               + ",\"status\":" + ZNJsonString(QLatin1String(States[run.Status])) + ",\"module\":" + ZNJsonString(run.Module)
               + "}\n";
    }
    // The JSON is written and flushed before the PNG is saved, so it stays on stdout even when
    // saving fails.
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    std::fflush(stdout);
    if (!APngFile.isEmpty() && !MapPicture(report.Map).save(APngFile, "PNG")) {
        ZNCliComplain(ALog, QStringLiteral("cannot write %1").arg(APngFile));
        return 1;
    }
    return 0;
}
