#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <atomic>
#include <list>

struct zip;

// A finished workbook opened again to add parts to it. Changes are written
// when Commit succeeds; the file stays as it was otherwise.
class TZNWorkbookPackage
{
public:
    TZNWorkbookPackage() = default;
    ~TZNWorkbookPackage();
    TZNWorkbookPackage(const TZNWorkbookPackage &) = delete;
    TZNWorkbookPackage &operator=(const TZNWorkbookPackage &) = delete;

    // When set, Commit stops writing and fails as soon as it is.
    void SetCancel(const std::atomic<bool> *ACancel) { FCancel = ACancel; }
    bool Open(const QString &AFileName);
    // Reads AFileName and writes the changed package into the open file
    // AOutput instead of replacing AFileName (POSIX only).
    bool Open(const QString &AFileName, int AOutput);
    bool Has(const QString &APart) const;
    // The part's bytes; empty and an error when it cannot be read.
    QByteArray Read(const QString &APart);
    // Adds or replaces a part.
    bool Write(const QString &APart, QByteArray AData);
    // Adds a part whose bytes are in a file, read when the package is written.
    bool WriteFile(const QString &APart, const QString &AFileName);
    bool Commit();
    const QString &Error() const { return FError; }
    // The system's reason for the failure (an errno value), 0 when there is none.
    int Errno() const { return FErrno; }

private:
    bool Add(const QString &APart, struct zip_source *ASource);
    void SetError(const QString &AWhat);

    struct zip *FZip = nullptr;
    const std::atomic<bool> *FCancel = nullptr;
    // Bytes handed to the archive, which reads them when it is written.
    std::list<QByteArray> FKept;
    QString FError;
    int FErrno = 0;
};

// Inserts AFragment into an XML text right after the end of the first
// element named AName; nothing when there is none.
bool ZNInsertAfterElement(QString &AXml, QStringView AName, const QString &AFragment);
// Inserts AFragment just before the end tag of the root element.
bool ZNInsertBeforeRootEnd(QString &AXml, const QString &AFragment);
// The first relationship id "rIdN" that the relationships part does not use.
QString ZNNextRelationshipId(const QString &ARelationships);
