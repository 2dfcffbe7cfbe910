#pragma once

#include <QString>

#include <functional>
#include <vector>

class QObject;
class TZNThread;

// "Удалить текущий файл": the readers of the log are asked to stop, the file
// is deleted once the last of them has ended (never while a reader of ours
// still holds it), and then the log is opened again, to be read as it is
// written anew. A failed deletion goes to the error report, and nothing is
// reopened.
class TZNDeleteAndReread
{
public:
    // AReaders: the threads reading AFileName, already forgotten by the
    // window. AReopen runs on AContext's thread after the deletion.
    static void Start(const QString &AFileName, const std::vector<TZNThread *> &AReaders, QObject *AContext,
                      std::function<void()> AReopen);

    // Deletes the file; false with the reason in AError when it cannot.
    static bool Delete(const QString &AFileName, QString &AError);
};
