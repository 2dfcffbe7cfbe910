// Memory that a finished worker freed goes back to the system, even where
// what is still in use lies between the freed blocks.
#include "ZNMemoryRelease.h"
#include "ZNThread.h"

#include <QFile>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr size_t Block = 1024;                   // small: served from the allocator's own heap
constexpr size_t Blocks = 256 * MiB / Block;
constexpr size_t KeptEvery = 32;                 // one block in 32 outlives the worker

std::vector<std::unique_ptr<char[]>> gKept;

// Fills its blocks as a sort fills its keys; they are freed with it.
class TAllocatingThread : public TZNThread
{
public:
    std::vector<std::unique_ptr<char[]>> Held;

protected:
    void Execute() override
    {
        Held.reserve(Blocks);
        for (size_t i = 0; i < Blocks; ++i) {
            auto block = std::make_unique<char[]>(Block);
            std::memset(block.get(), 1, Block);
            (i % KeptEvery == 0 ? gKept : Held).push_back(std::move(block));
        }
    }
};

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

} // namespace

class TestMemoryRelease : public QObject
{
    Q_OBJECT
private slots:
    void memoryOfAnEndedWorkerIsGivenBack()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's allocator keeps pages its own way");
#endif
        if (ResidentBytes() < 0)
            QSKIP("resident memory cannot be read here");
        gKept.reserve(Blocks / KeptEvery + 1);
        ZNWaitForMemoryRelease();
        const qint64 before = ResidentBytes();
        auto *thread = new TAllocatingThread;
        thread->start();
        QVERIFY(thread->wait(60000));
        const qint64 held = ResidentBytes() - before;
        QVERIFY2(held > 200 * MiB, qPrintable(QStringLiteral("%1 MiB held").arg(held / MiB)));
        delete thread;
        ZNWaitForMemoryRelease();
        const qint64 left = ResidentBytes() - before;
        // The kept blocks pin a page in every eight; the rest is given back.
        QVERIFY2(left < held / 4, qPrintable(QStringLiteral("%1 MiB of %2 MiB still resident")
                                                 .arg(left / MiB)
                                                 .arg(held / MiB)));
        gKept.clear();
    }
};

QTEST_GUILESS_MAIN(TestMemoryRelease)
#include "tst_ZNMemoryRelease.moc"
