#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QStatusBar;
class QTimer;
class TZNLineSnapshot;
class TZNRecordStore;
class TZNSnapshotTaker;
class TZNThread;

// One kind of work on the table done on a worker thread: a new request
// cancels the one under way, the progress shows in the status bar as
// "<caption>: N%", and the result is taken on the window's thread when the
// worker has ended.
class TZNWorkerJob : public QObject
{
    Q_OBJECT
public:
    TZNWorkerJob(QStatusBar *AStatusBar, QString ACaption, QObject *AParent = nullptr);
    ~TZNWorkerJob() override;

    void Cancel();
    bool IsRunning() const;

protected:
    // Whether so many rows arrived while a worker went over ASnapshotRows
    // (a log still being read in) that placing or testing them one by one
    // would hold the window up: the work is then done again over them all.
    static bool ArrivedTooMany(qsizetype ASnapshotRows, qsizetype ARowsNow)
    {
        return ARowsNow - ASnapshotRows > qMax<qsizetype>(ArrivalsTolerated, ASnapshotRows / 10);
    }
    static constexpr qsizetype ArrivalsTolerated = 10000;

    // Starts AThread; AProgress tells the share done, 0 .. 1.
    void Run(TZNThread *AThread, std::function<double()> AProgress);
    // Takes AStore's snapshot a share at a time (see TZNSnapshotTaker), then
    // hands it to AStart, which Runs the worker. Cancel stops the taking too.
    void RunOnSnapshot(const TZNRecordStore &AStore, std::function<void(TZNLineSnapshot)> AStart);
    // AThread ended by itself and without a failure (which goes to the error
    // report by itself).
    virtual void Finished(TZNThread *AThread) = 0;

private:
    void Ended(TZNThread *AThread);
    void Stopped();
    void ShowProgress();

    QPointer<QStatusBar> FStatusBar;
    QString FCaption;
    QTimer *FProgressTimer;
    QPointer<TZNThread> FThread;
    std::function<double()> FProgress;
    TZNSnapshotTaker *FTaker;
};
