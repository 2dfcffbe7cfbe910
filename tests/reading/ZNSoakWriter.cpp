// Appends numbered lines to a log the way a busy program does, for the tail
// soak test: steadily, in chunks that often cut a line, with short pauses
// (never as long as a polling step) and bursts, once pausing for 4 s in the
// middle of a line, and replacing the file three times on the way: deleted
// and created again; renamed away and created anew while the writer goes on
// writing to the renamed file for 2 s; copied away and truncated in place,
// followed at once by a burst that makes it longer than before. Keeps a
// journal of which line it completed in which file, and when.
//
//   zn-soak-writer <log> <journal> <seed> <duration ms>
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
//   recreated <file> delete|rename|truncate  file <file> replaces the one before
//   end <seq>                                the writer's last line
// <file> counts the files from 0 (a file truncated in place counts as a new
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

    void Run(int ADurationMs)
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

    void Pause()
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
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    void OpenNew()
    {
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
    qint64 FLastCompleted = -1;
    QByteArray FJournal;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        Die("usage: zn-soak-writer <log> <journal> <seed> <duration ms>");
    const QString name = QFile::decodeName(argv[1]);
    const QString journalName = QFile::decodeName(argv[2]);
    const quint64 seed = std::stoull(argv[3]);
    const int duration = std::stoi(argv[4]);
    TWriter writer(name, seed);
    writer.Run(duration);
    QFile journal(journalName);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Truncate) || journal.write(writer.Journal()) != writer.Journal().size())
        Die("cannot write the journal");
    journal.close();
    std::cout << "done " << writer.LastCompleted() << std::endl;
    return 0;
}
