#include "ZNErrorReport.h"

#include <QDebug>

namespace {

TZNErrorReport::THandler &Handler()
{
    static TZNErrorReport::THandler handler;
    return handler;
}

} // namespace

void TZNErrorReport::SetHandler(THandler AHandler)
{
    Handler() = std::move(AHandler);
}

void TZNErrorReport::Report(const QString &AErrorClass, const QString &AMessage)
{
    if (Handler())
        Handler()(AErrorClass, AMessage);
    else
        qWarning().noquote() << AErrorClass + QStringLiteral(": ") + AMessage;
}
