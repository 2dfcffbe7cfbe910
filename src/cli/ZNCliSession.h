#pragma once

#include "ZNCliPrinter.h"
#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"

#include <QObject>
#include <QPointer>

// One run of the command-line tool over a log: the same readers and drain as
// the window, with a printer in place of the table.
class TZNCliSession : public QObject
{
    Q_OBJECT
public:
    // Lines a reader may queue ahead of the output: a dump into a slow pipe,
    // or of a log of gigabytes, stays within a fixed amount of memory.
    static constexpr qint64 QueueLimit = qint64(16) << 20;

    TZNCliSession(const QString &AFileName, bool AFollow, TZNCliPrinter &APrinter);
    ~TZNCliSession() override;

    void Start();
    // Stops the readers and prints what has been taken.
    void Stop();
    // Why the log could not be read to its end; empty when it could.
    QString Failure() const { return FFailure; }

signals:
    void Finished();

protected:
    bool event(QEvent *AEvent) override;

private:
    void ReaderEnded(TZNThread *AReader);

    QString FFileName;
    bool FFollow;
    TZNCliPrinter &FPrinter;
    TZNWakeUpTargetPtr FWakeUpTarget;
    QPointer<TZNReadStringsFromEndThread> FReader;
    QPointer<TZNMonitorStringsOnEndThread> FMonitor;
    TZNLogDrain FDrain;
    bool FReaderDone = false;
    QString FFailure;
};
