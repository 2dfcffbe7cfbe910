#pragma once

#include <QFile>
#include <QString>

#include <atomic>

// A file that appears under its name only when it is complete. On Linux it
// is an unnamed file in the target's folder, linked into place by Commit: a
// crash or a kill leaves nothing behind. Where that cannot be, and on
// Windows, it is a hidden temporary beside the target (".~NAME-XXXXXX.xlsx"),
// removed unless committed; RemoveStale clears those that a killed export
// left. On Linux a running export holds its file locked against RemoveStale;
// on Windows a file in use cannot be removed.
class TZNStagingFile
{
public:
    TZNStagingFile();
    ~TZNStagingFile();
    TZNStagingFile(const TZNStagingFile &) = delete;
    TZNStagingFile &operator=(const TZNStagingFile &) = delete;

    // Creates the file on the disk and in the folder of ATarget.
    bool Create(const QString &ATarget);
    // A name by which libraries open the file, for writing or reading. On
    // Windows it is ASCII where the file system gives short names, since the
    // libraries take names in different code pages.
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
    static QString StagingName(const QString &ATarget);
    // Removes a temporary unless an export holds it.
    static bool RemoveIfUnused(const QString &AFileName);
    void Fail(int AErrno);

    int FHandle = -1;
    bool FUnnamed = false;
    bool FCommitted = false;
    QString FName; // the named temporary's
    int FErrno = 0;
};
