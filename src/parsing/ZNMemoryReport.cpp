/*
 * Decodes a memory report text into a status for each 64 KB chunk and a chunk-to-module table,
 * then turns that into captions, runs of like chunks and a picture. Decode throws
 * TZNMemoryReportError, naming the chunk or entry at fault, on bad input. Caption, Runs and
 * ZNPaintMemoryMap index States and Colors by a chunk's status, which Decode keeps within 0 to 6.
 */
#include "ZNMemoryReport.h"

#include "ZNCodePage.h"

#include <QHash>

// Indexed by TChunkStatusEx, so the order must follow the enum.
const std::array<const char *, ZN_CHUNK_STATUS_COUNT> States = {
    "Free", "FastMM Allocated", "FastMM Reserved", "System Allocated", "System Reserved", "System Exe", "System/User DLL",
};

const std::array<std::uint32_t, ZN_CHUNK_STATUS_COUNT> Colors = {
    0xFFFFFF, 0xFF9090, 0x90F090, 0x707070, 0xC0C0C0, 0xFF0000, 0x0000FF,
};

namespace {

[[noreturn]] void Fail(const QString &AText)
{
    throw TZNMemoryReportError(AText.toStdString());
}

QString Shown(char AChar)
{
    const unsigned char c = static_cast<unsigned char>(AChar);
    // Printable ASCII is shown quoted; any other byte is shown as two hex digits, for example "the
    // byte 0x0a".
    if (c >= 0x20 && c < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(AChar));
    return QStringLiteral("the byte 0x%1").arg(c, 2, 16, QLatin1Char('0'));
}

} // namespace

TZNMemoryReport TZNMemoryReport::Decode(const QByteArray &AInfo)
{
    TZNMemoryReport report;
    // A text shorter than 65,536 characters fills only the chunks it reaches and has no module
    // list.
    const qsizetype mapLength = qMin<qsizetype>(AInfo.size(), ZN_CHUNK_COUNT);
    const char *text = AInfo.constData();
    for (qsizetype i = 0; i < mapLength; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            Fail(QStringLiteral("The memory map has %1 at chunk %2 (character %3): a status digit is expected")
                     .arg(Shown(c))
                     .arg(i)
                     .arg(i + 1));
        // Only the digits 7 to 9 reach this test, because the first test already rejected
        // non-digits.
        if (c > '0' + csExSysDLL)
            Fail(QStringLiteral("The memory map has the status %1 at chunk %2 (character %3): statuses are 0 to 6")
                     .arg(QLatin1Char(c))
                     .arg(i)
                     .arg(i + 1));
        report.Map[std::size_t(i)] = TChunkStatusEx(c - '0');
    }

    // The module list: entries split at ";", the name ending at an entry's
    // last ":", chunk numbers split at ",". A later entry wins.
    const TZNCodePage codePage = TZNCodePage::Windows1251();
    QHash<QString, std::uint16_t> indexes;
    int entryNumber = 0;
    qsizetype entryStart = ZN_CHUNK_COUNT;
    while (entryStart < AInfo.size()) {
        qsizetype entryEnd = AInfo.indexOf(';', entryStart);
        if (entryEnd < 0)
            entryEnd = AInfo.size();
        // Entries are numbered from 1 with empty ones included, so in ";;a:1" the entry "a:1" is
        // number 3.
        ++entryNumber;
        if (entryEnd > entryStart) {
            qsizetype colon = entryEnd - 1;
            // Scanning backwards finds the last colon, so a name may itself hold colons; an entry
            // without a colon has no name, and its chunks get index 0.
            while (colon >= entryStart && text[colon] != ':')
                --colon;
            const QString name =
                colon >= entryStart ? codePage.ToUnicode(QByteArrayView(text + entryStart, colon - entryStart)) : QString();
            std::uint16_t nameIndex = 0;
            if (!name.isEmpty()) {
                auto known = indexes.constFind(name);
                if (known == indexes.constEnd()) {
                    // Names already holds the empty name at index 0, so at most 65,535 modules fit
                    // and every index stays within std::uint16_t.
                    if (report.Modules.Names.size() >= ZN_CHUNK_COUNT)
                        Fail(QStringLiteral("The module list names more modules than there are chunks"));
                    report.Modules.Names << name;
                    known = indexes.insert(name, std::uint16_t(report.Modules.Names.size() - 1));
                }
                nameIndex = *known;
            }
            qsizetype numberStart = colon >= entryStart ? colon + 1 : entryStart;
            while (true) {
                qsizetype numberEnd = numberStart;
                while (numberEnd < entryEnd && text[numberEnd] != ',')
                    ++numberEnd;
                const QByteArrayView digits(text + numberStart, numberEnd - numberStart);
                // Nothing after the last comma (or after the name) names no chunk.
                if (digits.isEmpty() && numberEnd >= entryEnd)
                    break;
                // At most ten digits keep chunk below 10^10, well inside qint64, before the range
                // check.
                bool ok = !digits.isEmpty() && digits.size() <= 10;
                qint64 chunk = 0;
                // An empty or overlong piece skips the loop with ok false, so an empty piece
                // before the end, as in "a:1,,2", fails.
                for (char c : ok ? digits : QByteArrayView()) {
                    if (c < '0' || c > '9') {
                        ok = false;
                        break;
                    }
                    chunk = chunk * 10 + (c - '0');
                }
                const QString entryName = name.isEmpty() ? QStringLiteral("%1").arg(entryNumber)
                                                         : QStringLiteral("%1 (\"%2\")").arg(entryNumber).arg(name);
                if (!ok)
                    Fail(QStringLiteral("The module entry %1 has the chunk number \"%2\", which is not a number")
                             .arg(entryName, codePage.ToUnicode(digits)));
                if (chunk >= ZN_CHUNK_COUNT)
                    Fail(QStringLiteral("The module entry %1 has the chunk number %2: chunks are 0 to 65535")
                             .arg(entryName)
                             .arg(chunk));
                report.Modules.Index[std::size_t(chunk)] = nameIndex;
                if (numberEnd >= entryEnd)
                    break;
                numberStart = numberEnd + 1;
            }
        }
        entryStart = entryEnd + 1;
    }
    return report;
}

QString TZNMemoryReport::Address(int AChunk)
{
    // The chunk times 65,536, as 8 upper-case hex digits: chunk 16 gives "$00100000" and chunk
    // 65535 gives "$FFFF0000".
    return QStringLiteral("$%1").arg(quint32(AChunk) * ZN_CHUNK_SIZE, 8, 16, QLatin1Char('0')).toUpper();
}

QString TZNMemoryReport::Caption(int AChunk) const
{
    return QStringLiteral("%1: %2 %3")
        .arg(Address(AChunk), QLatin1String(States[Map[std::size_t(AChunk)]]), Modules.At(AChunk));
}

std::vector<TZNMemoryReport::TRun> TZNMemoryReport::Runs() const
{
    std::vector<TRun> runs;
    for (int chunk = 0; chunk < ZN_CHUNK_COUNT; ++chunk) {
        const TChunkStatusEx status = Map[std::size_t(chunk)];
        const std::uint16_t module = Modules.Index[std::size_t(chunk)];
        // A chunk joins the last run only when both its status and its module match those of the
        // run's first chunk.
        if (!runs.empty() && runs.back().Status == status && Modules.Index[std::size_t(runs.back().First)] == module) {
            runs.back().Last = chunk;
            continue;
        }
        // For example, chunks 0 to 2 with statuses 1, 1, 0 and no module give the runs 0 to 1 and
        // 2 to 2.
        runs.push_back({chunk, chunk, status, Modules.Names.at(module)});
    }
    return runs;
}

void ZNPaintMemoryMap(const TMemoryMapEx &AMap, std::uint32_t *APixels, qsizetype AStride)
{
    // 1,024 / 256 gives 4 pixels per chunk in each direction.
    constexpr int cell = ZN_MAP_PICTURE_WIDTH / 256;
    for (int y = 0; y < ZN_MAP_PICTURE_HEIGHT; ++y) {
        std::uint32_t *line = APixels + y * AStride;
        // Each 4 pixel rows show one row of 256 chunks: pixel row 9 shows chunks 512 to 767, and
        // the 512 rows end at chunk 32,767.
        const std::size_t rowStart = std::size_t(y / cell) * 256;
        for (int x = 0; x < ZN_MAP_PICTURE_WIDTH; ++x)
            line[x] = 0xFF000000u | Colors[AMap[rowStart + std::size_t(x / cell)]];
    }
}
