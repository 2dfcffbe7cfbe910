#include "ZNApplication.h"

#include <QDebug>

namespace {

TZNApplication::TExceptionEvent &OnException()
{
    static TZNApplication::TExceptionEvent handler;
    return handler;
}

} // namespace

TZNApplication::TZNApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

void TZNApplication::SetOnException(TExceptionEvent AHandler)
{
    OnException() = std::move(AHandler);
}

bool TZNApplication::HasOnException()
{
    return bool(OnException());
}

bool TZNApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        // Taken first: anything thrown while it is reported would replace
        // the record of where this one came from.
        const TZNRaisedObject error = TZNRaisedObject::FromException(std::current_exception());
        if (OnException()) {
            try {
                OnException()(AReceiver, error);
            } catch (...) {
                // The report itself failed: no event handler may let it out.
                qCritical().noquote() << QStringLiteral("Unhandled exception %1: %2").arg(error.ClassName, error.Message);
            }
        } else
            qCritical().noquote() << QStringLiteral("Unhandled exception %1: %2").arg(error.ClassName, error.Message);
    }
    return false;
}
