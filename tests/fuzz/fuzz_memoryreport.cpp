// The memory report decoder on arbitrary text. An input with a "|" stands
// for a full report: what comes before it starts the chunk map (padded with
// free chunks to 65,536) and what follows is the module list; without one,
// the input is a short report as it stands.

#include "ZNFuzzCheck.h"
#include "ZNMemoryReport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray input(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QByteArray info = input;
    const qsizetype bar = input.indexOf('|');
    if (bar >= 0)
        info = input.left(bar).leftJustified(ZN_CHUNK_COUNT, '0', true) + input.mid(bar + 1);

    TZNMemoryReport report;
    try {
        report = TZNMemoryReport::Decode(info);
    } catch (const TZNMemoryReportError &e) {
        ZN_FUZZ_CHECK(*e.what() != 0);
        return 0;
    }
    // Only digits 0 to 6 got through, each where it stood.
    for (qsizetype i = 0; i < qMin<qsizetype>(info.size(), ZN_CHUNK_COUNT); ++i)
        ZN_FUZZ_CHECK(report.Map[std::size_t(i)] == info[i] - '0');
    for (qsizetype i = info.size(); i < ZN_CHUNK_COUNT; ++i)
        ZN_FUZZ_CHECK(report.Map[std::size_t(i)] == csExUnallocated);
    for (std::uint16_t index : report.Modules.Index)
        ZN_FUZZ_CHECK(index < report.Modules.Names.size());

    // The runs cover every chunk once, in order, each of one status and module.
    int next = 0;
    for (const TZNMemoryReport::TRun &run : report.Runs()) {
        ZN_FUZZ_CHECK(run.First == next && run.Last >= run.First);
        ZN_FUZZ_CHECK(report.Map[std::size_t(run.Last)] == run.Status);
        ZN_FUZZ_CHECK(report.Modules.At(run.Last) == run.Module);
        ZN_FUZZ_CHECK(report.Caption(run.First).startsWith(TZNMemoryReport::Address(run.First) + QStringLiteral(": ")));
        next = run.Last + 1;
    }
    ZN_FUZZ_CHECK(next == ZN_CHUNK_COUNT);
    return 0;
}
