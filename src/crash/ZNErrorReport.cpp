/*
 * Sends each reported error to the one installed handler, kept in a function-local static, or else
 * to the warning log as class and message.
 */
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
    TZNRaisedObject error;
    error.ClassName = AErrorClass;
    error.Message = AMessage;
    // The return address of this call, a point in the caller's code.
    error.Address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    error.Stack = TZNStackList::TakeNow(1);
    Report(error);
}

void TZNErrorReport::Report(const TZNRaisedObject &AError)
{
    if (Handler())
        Handler()(AError);
    else
        qWarning().noquote() << AError.ClassName + QStringLiteral(": ") + AError.Message;
}
