// Appends numbered lines to a log the way a busy program does, for the tail
// soak test: steadily, in chunks that often cut a line, with short pauses
// and bursts, and changing the log under its reader as the scenario says:
//
//   mixed              pauses for 4 s in the middle of a line once, and
//                      replaces the file three times: deleted and created
//                      again; renamed away and created anew while the writer
//                      goes on writing to the renamed file for 2 s; copied
//                      away and truncated at a quiet moment, followed at once
//                      by a burst that makes it longer than before
//   copy-truncate      copied away and truncated every second or two, right
//                      after a burst, the copy named as rotations name it
//   truncate-in-place  cut back to the end of one of its last lines
//   half-line-cut      half a line written, left for a while, then cut away
//   rename-10/s        renamed away and created anew ten times a second by
//                      another program; the writer reopens its log up to
//                      250 ms later, going on with the old file meanwhile
//   delete-10/s        the same with the log deleted and created again
//
// Keeps a journal of which line it completed in which file, and when.
//
//   zn-soak-writer <log> <journal> <seed> <duration ms> [<scenario>]
//
// Hand-shake on standard input and output:
//   writer: "ready"            the first part of the log is written
//   test:   "go"               the writer goes on
//   writer: "last <seq>"       its time is up; the last line is complete
//   test:   "more"             the test has seen that line
//   writer: "done <seq>"       one more complete line is written, the journal
//                              is closed, the writer ends
//
// Journal lines:
//   line <file> <seq> <length> <hash> <ms>   line completed (LF written) in file <file>
//   abandoned <seq>                          line left unfinished at a replacement
//   withdrawn <seq>                          completed line cut away again by a truncation
//   cut <seq>                                unfinished line cut away by a truncation
//   recreated <file> <how>                   file <file> replaces the one before
//   end <seq>                                the writer's last line
// <file> counts the files from 0 (a file truncated to nothing counts as a new
// one); <length> and <hash> (FNV-1a, 64 bits) are of the line without its
// CR LF; <ms> is when its write returned, on the monotonic clock.

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

quint64 Fnv1a(const char *AData, qint64 ALength)
{
    quint64 hash = 14695981039346656037ull;
    for (qint64 i = 0; i < ALength; ++i) {
        hash ^= static_cast<unsigned char>(AData[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Die(const std::string &AText)
{
    std::cerr << "zn-soak-writer: " << AText << std::endl;
    std::exit(2);
}

class TWriter
{
public:
    TWriter(QString AName, quint64 ASeed) : FName(std::move(AName)), FRandom(ASeed) {}

    enum class TScenario { Mixed, CopyTruncate, TruncateInPlace, HalfLineCut, Rename10, Delete10 };

    void Run(int ADurationMs, TScenario AScenario)
    {
        OpenNew();
        // The first part is there when the threads start: read backwards,
        // often ending in the middle of a line.
        qint64 first = ToEndOfLine(Uniform(2000, 5000));
        if (Chance(60))
            first += Uniform(1, 120);
        while (first > 0) {
            const qint64 chunk = qMin<qint64>(first, Uniform(1, 65536));
            Write(chunk);
            first -= chunk;
        }
        Say("ready");
        Hear("go");
        if (AScenario == TScenario::Mixed)
            RunMixed(ADurationMs);
        else
            RunRepeated(ADurationMs, AScenario);
        // The last line is complete, and there is at least one in the last file.
        if (MidLine())
            Write(ToEndOfLine(1));
        Write(ToEndOfLine(1));
        Say("last " + std::to_string(FLastCompleted));
        Hear("more");
        Write(ToEndOfLine(1));
        FJournal += "end " + QByteArray::number(FLastCompleted) + '\n';
    }

    const QByteArray &Journal() const { return FJournal; }
    qint64 LastCompleted() const { return FLastCompleted; }

private:
    enum class TReplacement { Delete, Rename, Truncate };

    void RunMixed(int ADurationMs)
    {
        // The three replacements in a random order, and the long pause
        // somewhere between them.
        std::vector<TReplacement> replacements = {TReplacement::Delete, TReplacement::Rename, TReplacement::Truncate};
        std::shuffle(replacements.begin(), replacements.end(), FRandom);
        const auto start = std::chrono::steady_clock::now();
        const int replaceAt[3] = {int(ADurationMs * Uniform(15, 25) / 100), int(ADurationMs * Uniform(40, 50) / 100),
                                  int(ADurationMs * Uniform(65, 75) / 100)};
        const int pauseAt = int(ADurationMs * Uniform(10, 85) / 100);
        bool paused = false;
        size_t replaced = 0;
        for (;;) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            if (elapsed >= ADurationMs)
                break;
            if (replaced < replacements.size() && elapsed >= replaceAt[replaced])
                Replace(replacements[replaced++]);
            if (!paused && elapsed >= pauseAt) {
                PauseInsideALine();
                paused = true;
            }
            WriteChunk();
            Pause();
        }
        while (replaced < replacements.size())
            Replace(replacements[replaced++]);
        if (!paused)
            PauseInsideALine();
    }

    // One change of the scenario's kind after another, at its pace, the
    // writer going on between them.
    void RunRepeated(int ADurationMs, TScenario AScenario)
    {
        const bool rapid = AScenario == TScenario::Rename10 || AScenario == TScenario::Delete10;
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&start] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                              .count());
        };
        auto interval = [&] {
            switch (AScenario) {
            case TScenario::CopyTruncate:
                return Uniform(800, 2000);
            case TScenario::TruncateInPlace:
            case TScenario::HalfLineCut:
                return Uniform(300, 1000);
            default:
                return qint64(100);
            }
        };
        qint64 next = interval();
        while (elapsed() < ADurationMs) {
            if (rapid && FReopenAt >= 0 && elapsed() >= FReopenAt)
                Reopen();
            if (elapsed() >= next) {
                switch (AScenario) {
                case TScenario::CopyTruncate:
                    CopyAndTruncate();
                    break;
                case TScenario::TruncateInPlace:
                    CutBack(Uniform(1, 8));
                    break;
                case TScenario::HalfLineCut:
                    CutHalfLine();
                    break;
                default:
                    Rotate(AScenario == TScenario::Rename10);
                    if (FReopenAt < 0)
                        FReopenAt = elapsed() + Uniform(0, 250);
                    break;
                }
                // The pace is kept on average, whatever a change took, but
                // a writer that fell behind does not catch up faster than 20
                // changes a second: a file named for a few milliseconds only
                // is not one a reader can be asked to find.
                next = rapid ? qMax(next + interval(), elapsed() + 50) : elapsed() + interval();
            }
            WriteChunk();
            Pause(rapid ? 20 : 200);
        }
        if (FReopenAt >= 0)
            Reopen();
    }

    struct TLine
    {
        qint64 Seq;
        qint64 Start; // stream positions: bytes ever generated before the line
        qint64 End;   // behind its LF
        QByteArray Text; // without CR LF
    };

    qint64 Uniform(qint64 AFrom, qint64 ATo) { return std::uniform_int_distribution<qint64>(AFrom, ATo)(FRandom); }
    bool Chance(int APercent) { return Uniform(0, 99) < APercent; }

    static void Say(const std::string &AText)
    {
        std::cout << AText << std::endl;
    }
    static void Hear(const std::string &AText)
    {
        std::string line;
        if (!std::getline(std::cin, line) || line != AText)
            Die("expected \"" + AText + "\" on standard input");
    }

    void Generate()
    {
        QByteArray line = "soak " + QByteArray::number(FNextSeq) + ' ';
        // Mostly short lines, some long ones, up to 3000 bytes of filler.
        const qint64 length = Chance(70) ? Uniform(1, 200) : Uniform(1, 3000);
        for (qint64 i = 0; i < length; ++i) {
            const int kind = int(Uniform(0, 99));
            if (kind < 5)
                line += '\t';
            else if (kind < 35)
                line += char(Uniform(0xC0, 0xFF)); // Windows-1251 letters
            else
                line += char(Uniform(0x20, 0x7E));
        }
        const qint64 start = FGenerated;
        FPending += line;
        FPending += "\r\n";
        FGenerated += line.size() + 2;
        FLines.push_back({FNextSeq, start, FGenerated, std::move(line)});
        ++FNextSeq;
    }

    // Bytes from the write position to the end of the K-th line not yet
    // completed.
    qint64 ToEndOfLine(qint64 K)
    {
        while (qint64(FLines.size()) < K)
            Generate();
        return FLines[size_t(K - 1)].End - FWritten;
    }

    bool MidLine() const { return !FLines.empty() && FLines.front().Start < FWritten; }

    void Write(qint64 ALength)
    {
        while (FGenerated - FWritten < ALength)
            Generate();
        const qint64 done = FFile.write(FPending.constData(), ALength);
        if (done != ALength)
            Die("cannot write to the log: " + FFile.errorString().toStdString());
        const qint64 now = MonotonicMs();
        FPending.remove(0, ALength);
        FWritten += ALength;
        FFileBytes += ALength;
        while (!FLines.empty() && FLines.front().End <= FWritten) {
            const TLine &line = FLines.front();
            FJournal += "line " + QByteArray::number(FFileIndex) + ' ' + QByteArray::number(line.Seq) + ' '
                        + QByteArray::number(line.Text.size()) + ' '
                        + QByteArray::number(Fnv1a(line.Text.constData(), line.Text.size())) + ' '
                        + QByteArray::number(now) + '\n';
            FLastCompleted = line.Seq;
            FEnds.push_back({line.Seq, FFileBytes - (FWritten - line.End)});
            if (FEnds.size() > 16)
                FEnds.pop_front();
            FLines.pop_front();
        }
    }

    void WriteChunk()
    {
        const int kind = int(Uniform(0, 99));
        qint64 length = 0;
        if (kind < 55) {
            length = Uniform(1, 200);
        } else if (kind < 85) {
            length = Uniform(200, 20000);
        } else if (kind < 93) {
            // To the end of the current line, or to its CR only.
            length = ToEndOfLine(1);
            if (length > 1 && Chance(50))
                --length;
        } else {
            // A burst: many lines in one write, perhaps cutting the next one.
            length = ToEndOfLine(Uniform(20, 500));
            if (Chance(50))
                length += Uniform(0, 100);
        }
        Write(length);
    }

    void Pause(int AMaxMs = 200)
    {
        const int kind = int(Uniform(0, 99));
        int ms = 0;
        if (kind < 45)
            return;
        if (kind < 80)
            ms = int(Uniform(1, 20));
        else if (kind < 96)
            ms = int(Uniform(20, 100));
        else
            ms = int(Uniform(100, 200));
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin(ms, AMaxMs)));
    }

    void OpenNew()
    {
        FEnds.clear();
        FFile.setFileName(FName);
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            Die("cannot create the log: " + FFile.errorString().toStdString());
    }

    // Writes part of the next line, stops for longer than the monitor ever
    // waited for a line to be finished, then goes on.
    void PauseInsideALine()
    {
        if (!MidLine()) {
            const qint64 length = ToEndOfLine(1);
            Write(qMax<qint64>(1, length / 2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    }

    // The line cut by a replacement is finished in the old file before or
    // after it loses its name, or left unfinished there.
    void Abandon()
    {
        const TLine line = FLines.front();
        FJournal += "abandoned " + QByteArray::number(line.Seq) + '\n';
        FPending.remove(0, line.End - FWritten);
        FWritten = line.End;
        FLines.pop_front();
    }

    // As a program that rotates its own log or logrotate's copytruncate
    // does it: right after a burst, so that the copy holds lines the reader
    // has not seen yet. A line cut by the copy is left as the copy has it.
    void CopyAndTruncate()
    {
        Write(ToEndOfLine(Uniform(5, 200)) + (Chance(50) ? Uniform(0, 100) : 0));
        const QString stem = FName.endsWith(QStringLiteral(".log")) ? FName.chopped(4) : FName;
        const QString names[] = {FName + QStringLiteral(".1"), FName + QStringLiteral(".0"),
                                 FName + QStringLiteral("-20240131"), stem + QStringLiteral(".1.log")};
        const QString copy = names[Uniform(0, std::size(names) - 1)];
        QFile::remove(copy);
        if (!QFile::copy(FName, copy))
            Die("cannot copy the log");
        if (!FFile.resize(0))
            Die("cannot truncate the log");
        if (MidLine())
            Abandon();
        ++FFileIndex;
        FFileBytes = 0;
        FEnds.clear();
        FJournal += "recreated " + QByteArray::number(FFileIndex) + " copy-truncate\n";
    }

    // Cuts the file back to the end of its ALines-th last complete line, and
    // the unfinished line behind it with it; the writer goes on from there.
    void CutBack(qint64 ALines)
    {
        if (qint64(FEnds.size()) <= ALines)
            return;
        for (qint64 i = 0; i < ALines; ++i) {
            FJournal += "withdrawn " + QByteArray::number(FEnds.back().first) + '\n';
            FEnds.pop_back();
        }
        CutTo(FEnds.back().second);
    }

    // Writes part of a line, leaves it unfinished for a while (it may grow
    // once more), then cuts it away.
    void CutHalfLine()
    {
        if (!MidLine())
            Write(qMax<qint64>(1, ToEndOfLine(1) / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(20, 300)));
        if (ToEndOfLine(1) > 1 && Chance(50)) {
            Write(Uniform(1, ToEndOfLine(1) - 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(10, 100)));
        }
        CutTo(FFileBytes - (FWritten - FLines.front().Start));
    }

    void CutTo(qint64 APosition)
    {
        if (!FFile.resize(APosition))
            Die("cannot truncate the log");
        if (MidLine()) {
            const TLine line = FLines.front();
            FJournal += "cut " + QByteArray::number(line.Seq) + '\n';
            FPending.remove(0, line.End - FWritten);
            FWritten = line.End;
            FLines.pop_front();
        }
        FFileBytes = APosition;
    }

    // A rotation that another program makes, renaming the log away or
    // deleting it and creating it anew, without a word to the writer: it
    // goes on with the file it has open until it reopens its log. Rotated
    // ten times a second, the file it writes to may be rotated away again
    // (its name taken by the next one, or deleted) meanwhile.
    void Rotate(bool ARename)
    {
        const QByteArray name = QFile::encodeName(FName);
        if (ARename ? std::rename(name.constData(), (name + ".1").constData()) != 0 : !QFile::remove(FName))
            Die("cannot rotate the log");
        QFile created(FName);
        if (!created.open(QIODevice::WriteOnly))
            Die("cannot create the log");
        ++FNamedIndex;
        FJournal += "recreated " + QByteArray::number(FNamedIndex) + (ARename ? " rename\n" : " delete\n");
    }

    // The line it was writing is finished in the old file, or left there.
    void Reopen()
    {
        if (MidLine()) {
            if (Chance(50))
                Write(ToEndOfLine(1));
            else
                Abandon();
        }
        FFile.close();
        FFileIndex = FNamedIndex;
        FFileBytes = 0;
        FReopenAt = -1;
        OpenNew();
    }

    void Replace(TReplacement AHow)
    {
        const QString away = FName + QStringLiteral(".1");
        QFile::remove(away);
        if (AHow == TReplacement::Truncate) {
            // As a log rotation by copy and truncate does it: at a quiet
            // moment, so that the copy holds nothing the viewer has not read
            // (what it has not read by then goes with the copy); then a
            // burst that makes the file longer than before at once.
            if (MidLine())
                Write(ToEndOfLine(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (!QFile::copy(FName, away))
                Die("cannot copy the log");
            const qint64 before = FFileBytes;
            if (!FFile.resize(0))
                Die("cannot truncate the log");
            ++FFileIndex;
            FFileBytes = 0;
            FJournal += "recreated " + QByteArray::number(FFileIndex) + " truncate\n";
            qint64 lines = 1;
            while (ToEndOfLine(lines) < before + 1000)
                lines += 50;
            Write(ToEndOfLine(lines));
            return;
        }
        // Renamed: the line goes on in the old file with the late writes.
        const int fate = MidLine() && AHow == TReplacement::Delete ? int(Uniform(0, 2)) : 0;
        if (fate == 0 && MidLine() && AHow == TReplacement::Delete)
            Write(ToEndOfLine(1));
        if (AHow == TReplacement::Rename) {
            if (!QFile::rename(FName, away))
                Die("cannot rename the log");
            // The rotation creates the new file; the writer goes on with the
            // old one until it reopens its log.
            QFile created(FName);
            if (!created.open(QIODevice::WriteOnly))
                Die("cannot create the log");
        } else if (!QFile::remove(FName)) {
            Die("cannot delete the log");
        }
        if (fate == 1)
            Write(ToEndOfLine(1));
        else if (fate == 2)
            Abandon();
        if (AHow == TReplacement::Rename) {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000)) {
                WriteChunk();
                Pause();
            }
            if (MidLine())
                Abandon();
        }
        FFile.close();
        ++FFileIndex;
        FFileBytes = 0;
        FJournal += "recreated " + QByteArray::number(FFileIndex)
                    + (AHow == TReplacement::Rename ? " rename\n" : " delete\n");
        if (AHow == TReplacement::Delete && Chance(70)) // the name is missing for a while
            std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(1, 100)));
        OpenNew();
    }

    QString FName;
    std::mt19937_64 FRandom;
    QFile FFile;
    int FFileIndex = 0;
    qint64 FFileBytes = 0;   // written into the current file
    qint64 FNextSeq = 0;
    qint64 FGenerated = 0; // stream position behind the last generated byte
    qint64 FWritten = 0;   // stream position behind the last written byte
    QByteArray FPending;   // generated, not written: [FWritten, FGenerated)
    std::deque<TLine> FLines; // generated, not completed
    // The last lines completed in this file: their numbers, and where they end.
    std::deque<std::pair<qint64, qint64>> FEnds;
    // The file under the log's name; the writer's own (FFileIndex) until it reopens.
    int FNamedIndex = 0;
    qint64 FReopenAt = -1; // when the writer reopens its log, in the scenario's ms
    qint64 FLastCompleted = -1;
    QByteArray FJournal;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6)
        Die("usage: zn-soak-writer <log> <journal> <seed> <duration ms> [<scenario>]");
    const QString name = QFile::decodeName(argv[1]);
    const QString journalName = QFile::decodeName(argv[2]);
    const quint64 seed = std::stoull(argv[3]);
    const int duration = std::stoi(argv[4]);
    const std::pair<const char *, TWriter::TScenario> scenarios[] = {
        {"mixed", TWriter::TScenario::Mixed},
        {"copy-truncate", TWriter::TScenario::CopyTruncate},
        {"truncate-in-place", TWriter::TScenario::TruncateInPlace},
        {"half-line-cut", TWriter::TScenario::HalfLineCut},
        {"rename-10/s", TWriter::TScenario::Rename10},
        {"delete-10/s", TWriter::TScenario::Delete10},
    };
    const std::string wanted = argc == 6 ? argv[5] : "mixed";
    const auto scenario = std::find_if(std::begin(scenarios), std::end(scenarios),
                                       [&wanted](const auto &AEntry) { return wanted == AEntry.first; });
    if (scenario == std::end(scenarios))
        Die("unknown scenario " + wanted);
    TWriter writer(name, seed);
    writer.Run(duration, scenario->second);
    QFile journal(journalName);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate) || journal.write(writer.Journal()) != writer.Journal().size())
        Die("cannot write the journal");
    journal.close();
    std::cout << "done " << writer.LastCompleted() << std::endl;
    return 0;
}
