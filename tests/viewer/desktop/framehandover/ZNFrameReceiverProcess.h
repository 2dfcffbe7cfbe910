#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>

// A running receiver program (ZNFrameReceiver.cpp) and what it has printed.
// Its output is read as the event loop turns, so wait with QTRY_ macros.
class TZNFrameReceiverProcess
{
public:
    struct TFrame
    {
        quint32 Announced = 0; // the length the ClientMessage gave
        QByteArray Bytes;      // what the property held
        bool operator==(const TFrame &) const = default;
    };

    explicit TZNFrameReceiverProcess(const QStringList &AArguments)
    {
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess, [this] { ReadLines(); });
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStringLiteral(ZN_FRAME_RECEIVER_PATH), AArguments);
    }

    ~TZNFrameReceiverProcess()
    {
        FProcess.kill();
        FProcess.waitForFinished();
    }

    // Until its window is mapped; false when the program ended first.
    bool WaitReady()
    {
        return QTest::qWaitFor([this] { return FMarked != 0 || FProcess.state() == QProcess::NotRunning; },
                               10000) &&
               FMarked != 0;
    }

    quint32 Marked() const { return FMarked; }
    quint32 TopLevel() const { return FTopLevel; }
    QList<TFrame> Frames() const { return FFrames; }

private:
    void ReadLines()
    {
        while (FProcess.canReadLine()) {
            const QList<QByteArray> words = FProcess.readLine().trimmed().split(' ');
            if (words.value(0) == "ready" && words.size() == 3) {
                FTopLevel = words[2].toUInt();
                FMarked = words[1].toUInt();
            } else if (words.value(0) == "frame") {
                FFrames.append({words.value(1).toUInt(), QByteArray::fromHex(words.value(2))});
            }
        }
    }

    QProcess FProcess;
    quint32 FMarked = 0;
    quint32 FTopLevel = 0;
    QList<TFrame> FFrames;
};

inline char *toString(const TZNFrameReceiverProcess::TFrame &AFrame)
{
    return qstrdup(QByteArray("{announced " + QByteArray::number(AFrame.Announced) + ", bytes " +
                              AFrame.Bytes.toHex(' ') + "}")
                       .constData());
}
