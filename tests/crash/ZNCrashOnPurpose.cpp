// Ends by a fatal signal on purpose, leaving its report ("crash SIGNAL DIR"),
// or, as the next start would, takes the oldest report left in DIR, prints
// it and, as if the user had closed it, removes it ("show DIR"): "none" when
// there is none.
#include "ZNFatalSignal.h"

#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

[[gnu::noinline, gnu::noipa]] void CrashHere(const char *ASignal)
{
    if (std::strcmp(ASignal, "abort") == 0)
        std::abort();
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "crash") == 0) {
        if (!TZNFatalSignal::Install(QString::fromLocal8Bit(argv[3])))
            return 2;
        CrashHere(argv[2]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) {
        QTextStream out(stdout);
        const std::vector<TZNFatalSignal::TReport> reports = TZNFatalSignal::Pending(QString::fromLocal8Bit(argv[2]));
        if (reports.empty()) {
            out << "none\n";
            return 0;
        }
        const TZNFatalSignal::TReport *report = &reports.front();
        TZNFatalSignal::Remove(*report);
        out << report->Signal << ' ' << report->SignalName << '\n';
        for (const QString &frame : report->Frames)
            out << frame << '\n';
        return 0;
    }
    return 2;
}
