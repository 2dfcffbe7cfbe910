#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class TZNLineSource;

// Which file a name denotes: a log replaced under the same name (deleted and
// created again, or renamed away and created anew) has another identity.
struct TZNFileIdentity
{
    quint64 Device = 0;
    quint64 Index = 0;
    // When the file was created, in nanoseconds, where the file system keeps
    // it (0 elsewhere): a file created anew often gets the index just freed.
    quint64 Birth = 0;
    friend bool operator==(const TZNFileIdentity &, const TZNFileIdentity &) = default;
};

// A log file opened for reading while other programs keep writing to it.
// Positions are 64-bit. Not thread-safe; each reader owns its own.
class TZNLogFile
{
public:
    // NotAFile: a folder. NotRegular: a device, a pipe or a socket, whose
    // reading may block for ever or never end.
    enum class TOpenResult { Opened, Missing, NotAFile, NotRegular, Denied, Failed };

    TZNLogFile() = default;
    TZNLogFile(const TZNLogFile &) = delete;
    TZNLogFile &operator=(const TZNLogFile &) = delete;
    TZNLogFile(TZNLogFile &&AOther) noexcept { Swap(AOther); }
    TZNLogFile &operator=(TZNLogFile &&AOther) noexcept
    {
        if (this != &AOther) {
            Close();
            Swap(AOther);
        }
        return *this;
    }
    ~TZNLogFile() { Close(); }
    // Hands the open file over: the monitor keeps the file a name denoted
    // before, while it opens the new one under that name.
    void Swap(TZNLogFile &AOther) noexcept
    {
#ifdef Q_OS_WIN
        std::swap(FHandle, AOther.FHandle);
#else
        std::swap(FDescriptor, AOther.FDescriptor);
#endif
        std::swap(FIdentity, AOther.FIdentity);
        std::swap(FLastError, AOther.FLastError);
        std::swap(FSource, AOther.FSource);
    }

    // Opens read-only, letting others read and write the file meanwhile.
    // Only regular files (or links to one) are opened.
    TOpenResult Open(const QString &AFileName);
    void Close();
    bool IsOpen() const;

    // Current size, or -1 when it cannot be taken.
    qint64 Size() const;
    // Reads up to ALength bytes at APosition; returns the count read (short at
    // the end of the file), or -1 on an error.
    qint64 ReadAt(qint64 APosition, char *ABuffer, qint64 ALength) const;
    TZNFileIdentity Identity() const { return FIdentity; }
    // Another handle to the same open file; closed when the system has none
    // to spare.
    TZNLogFile Duplicate() const;
    // The file as records refer to it: one source per opening, made at the
    // first call (the owner's thread only). Null when the file is not open.
    std::shared_ptr<const TZNLineSource> Source() const;

    // By name, following links; nothing when no such file exists.
    static std::optional<TZNFileIdentity> IdentityOf(const QString &AFileName);
    static bool Exists(const QString &AFileName) { return IdentityOf(AFileName).has_value(); }
    // Whether a log can be opened, without keeping it open.
    static TOpenResult Probe(const QString &AFileName)
    {
        TZNLogFile file;
        return file.Open(AFileName);
    }
    // A short reason why a log cannot be read, in the user's words; empty when
    // it can be opened.
    static QString ProblemWith(const QString &AFileName);

private:
    // The system's word on the last failed Open (Failed only): errno here,
    // GetLastError on Windows.
    int FLastError = 0;

#ifdef Q_OS_WIN
    void *FHandle = nullptr;
#else
    int FDescriptor = -1;
#endif
    TZNFileIdentity FIdentity;
    mutable std::shared_ptr<const TZNLineSource> FSource;
};
