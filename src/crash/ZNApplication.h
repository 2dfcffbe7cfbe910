#pragma once

#include "ZNExceptionTracking.h"

#include <QApplication>

#include <functional>

// The application object: an exception that escapes any event handler ends
// here, in the application's exception event, instead of ending the program.
class TZNApplication : public QApplication
{
    Q_OBJECT
public:
    using TExceptionEvent = std::function<void(QObject *ASender, const TZNRaisedObject &AError)>;

    TZNApplication(int &argc, char **argv);

    static void SetOnException(TExceptionEvent AHandler);
    static bool HasOnException();

    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};
