/*
 * Deletes a log file once all its reader threads have ended, then reopens it. Start counts the
 * non-null readers in a shared TPending and replaces each reader's end notification with one that
 * counts it down. The last reader to end calls Finish, which deletes the file and runs the reopen
 * callback only if the deletion worked.
 */
#include "window/ZNDeleteAndReread.h"

#include "ZNErrorReport.h"
#include "ZNThread.h"

#include <QFile>
#include <QObject>

#include <memory>

namespace {

struct TPending
{
    QString FileName;
    int Readers = 0;
    std::function<void()> Reopen;
};

void Finish(const TPending &APending)
{
    QString error;
    if (!TZNDeleteAndReread::Delete(APending.FileName, error)) {
        TZNErrorReport::Report(QStringLiteral("TZNDeleteError"), error);
        return;
    }
    APending.Reopen();
}

} // namespace

bool TZNDeleteAndReread::Delete(const QString &AFileName, QString &AError)
{
    QFile file(AFileName);
    if (file.remove())
        return true;
    AError = QStringLiteral("Не удалось удалить файл «%1»: %2").arg(AFileName, file.errorString());
    return false;
}

void TZNDeleteAndReread::Start(const QString &AFileName, const std::vector<TZNThread *> &AReaders, QObject *AContext,
                               std::function<void()> AReopen)
{
    auto pending = std::make_shared<TPending>();
    pending->FileName = AFileName;
    pending->Reopen = std::move(AReopen);
    for (TZNThread *reader : AReaders) {
        if (!reader)
            continue;
        // The lambdas share pending through a shared_ptr, so it lives until the last reader has
        // reported.
        ++pending->Readers;
        // Replaces the window's own end notification: the window has
        // forgotten this reader already.
        reader->SetOnTerminate(AContext, [pending](TZNThread *) {
            if (--pending->Readers == 0)
                Finish(*pending);
        });
        reader->Terminate();
    }
    // With no readers, the deletion happens at once.
    if (pending->Readers == 0)
        Finish(*pending);
}
