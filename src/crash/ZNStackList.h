#pragma once

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <vector>

// A call stack as return addresses, taken at one moment. Addresses are taken
// cheaply and only turned into names when the lines are asked for, so that a
// stack can be recorded at every throw.
class TZNStackList
{
public:
    static constexpr int MaxFrames = 64;

    // The calling thread's stack now, without ASkip innermost frames besides
    // this function's own. Each system takes it its own way, directly here:
    // a helper between would be one frame more, or none when inlined.
    static TZNStackList TakeNow(int ASkip = 0);
    static TZNStackList FromAddresses(const void *const *AFrames, std::size_t ACount, const QDateTime &ATime);

    bool IsEmpty() const { return FFrames.empty(); }
    const std::vector<std::uintptr_t> &Frames() const { return FFrames; }
    QDateTime Time() const { return FTime; }

    // One line per frame: address, module, routine and source line where the
    // debugging information has them.
    QStringList Lines() const;
    static QString FrameLine(std::uintptr_t AAddress);

private:
    // What each system does its own way.
    struct TFrameNames
    {
        QString Module;
        QString Routine;
        QString SourceFile;
        unsigned SourceLine = 0;
    };
    static TFrameNames Describe(std::uintptr_t AAddress);

    std::vector<std::uintptr_t> FFrames;
    QDateTime FTime;
};
