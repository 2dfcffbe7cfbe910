#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <memory>

class QTemporaryFile;

// A file that appears under its name only when it is complete. On Linux it
// is an unnamed file in the target's folder, linked into place by Commit: a
// crash or a kill leaves nothing behind. Where that cannot be, it is a hidden
// temporary beside the target (".~NAME-XXXXXX.xlsx"), locked while in use and
// removed unless committed; RemoveStale clears those that a killed export
// left.
class TZNStagingFile
{
public:
    TZNStagingFile();
    ~TZNStagingFile();
    TZNStagingFile(const TZNStagingFile &) = delete;
    TZNStagingFile &operator=(const TZNStagingFile &) = delete;

    // Creates the file on the disk and in the folder of ATarget.
    bool Create(const QString &ATarget);
    // A name by which libraries open the file, for writing or reading.
    QString Path() const;
    // The open file's descriptor; -1 where there is none to share.
    int Handle() const;
    bool IsUnnamed() const { return FUnnamed; }
    // Copies the contents of AOther, stopping early when ACancel is set.
    bool CopyFrom(const TZNStagingFile &AOther, const std::atomic<bool> *ACancel);
    // Replaces ATarget by the file, atomically, with APermissions.
    bool Commit(const QString &ATarget, QFile::Permissions APermissions);
    // The system's reason for the last failure, as an errno value (0: none known).
    int Errno() const { return FErrno; }
    QString ErrorString() const;

    // Whether a file name is one of this program's temporaries.
    static bool IsStagingName(const QString &AFileName);
    // Removes the temporaries in AFolder that no running export holds.
    // Returns how many were removed.
    static int RemoveStale(const QString &AFolder);

private:
    void Fail(int AErrno);

    int FHandle = -1;
    bool FUnnamed = false;
    bool FCommitted = false;
    QString FName; // the named temporary's
    std::unique_ptr<QTemporaryFile> FFallback; // where there is no POSIX
    int FErrno = 0;
};
