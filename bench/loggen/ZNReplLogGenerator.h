#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the replication parser should make of one generated event under the
// Russian regional forms (dd.MM.yyyy, H:mm:ss, decimal comma), in
// Windows-1251, value by value in the row's order; empty: no value.
struct TZNReplExpectedRow
{
    std::string OriginalRecord;
    std::string Record;
    std::string ActionNumber;
    std::string ActionType;
    std::string XRecID;
    std::string ObjectType;
    std::string ObjectRefType;
    std::string Duration;
    std::string RecordCount;
    std::string Date;
    std::string Time;
    std::string Error;
    std::string Bulk;
};

// Produces realistic replication logs in Windows-1251 with CR LF line ends:
// exchange sessions, each a begin event followed by the iterations, actions,
// conflicts and packet transfers of that session, and one end event that
// closes the file. The output depends only on the options.
class TZNReplLogGenerator
{
public:
    enum class TDirection { Transfer, Reception, Both };
    struct TOptions
    {
        std::uint64_t Seed = 1;
        // Both: sessions of either kind, one after another.
        TDirection Direction = TDirection::Both;
        // Lines that begin no event, labels behind a blank, doubled blanks
        // between parameters.
        bool IrregularLines = true;
        // The event of this number (from 1) becomes an iteration whose first
        // line lacks its two parts, which ends any reading there; 0: none.
        std::uint64_t BrokenIterationAt = 0;
    };

    explicit TZNReplLogGenerator(const TOptions &AOptions);
    ~TZNReplLogGenerator();
    TZNReplLogGenerator(TZNReplLogGenerator &&) noexcept;
    TZNReplLogGenerator &operator=(TZNReplLogGenerator &&) noexcept;
    TZNReplLogGenerator(const TZNReplLogGenerator &) = delete;
    TZNReplLogGenerator &operator=(const TZNReplLogGenerator &) = delete;

    // Appends the next event with its CR LF, and the blank lines that may
    // follow it. The first event begins a session.
    void AppendEvent(std::string &AOut);
    // Appends the end event of the last session; nothing may follow it.
    void AppendEnd(std::string &AOut);
    // Events appended so far, the end event included.
    std::uint64_t Events() const;
    // From now on, every event appended adds what the parser should read from
    // it to ARows (the broken iteration adds nothing); null stops that.
    void CollectExpectedRows(std::vector<TZNReplExpectedRow> *ARows);
    // Writes events to a new file until it holds at least ATargetBytes (one
    // event at least), then the end event. Throws std::runtime_error naming
    // the file when it cannot be written.
    void WriteFile(const std::string &APath, std::uint64_t ATargetBytes);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
