#include "desktop/ZNTrayNotifier.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

TZNSystemTrayNotifier::TZNSystemTrayNotifier(const QIcon &AIcon, QObject *AParent)
    : ITrayNotifier(AParent), FIcon(new QSystemTrayIcon(AIcon, this)), FMenu(new QMenu)
{
    FMenu->addAction(QStringLiteral("Восстановить"), this, &ITrayNotifier::RestoreRequested);
    FMenu->addAction(QStringLiteral("Выход"), this, &ITrayNotifier::ExitRequested);
    FIcon->setContextMenu(FMenu);
    FIcon->setToolTip(QStringLiteral("ZOVerOzidod"));
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason AReason) {
        // A double-click arrives as a click and then a double-click: the
        // click has toggled already.
        if (AReason == QSystemTrayIcon::Trigger)
            emit Clicked();
    });
    FIcon->show();
}

TZNSystemTrayNotifier::~TZNSystemTrayNotifier()
{
    delete FMenu;
}

void TZNSystemTrayNotifier::ShowBalloon(const QString &ATitle, const QString &AText)
{
    // A drain may announce thousands of records; only the last balloon would
    // stay visible, so only it is handed to the platform, once per event loop turn.
    FPendingTitle = ATitle;
    FPendingText = AText;
    if (!FBalloonPending) {
        FBalloonPending = true;
        QTimer::singleShot(0, this, &TZNSystemTrayNotifier::ShowPendingBalloon);
    }
}

void TZNSystemTrayNotifier::ShowPendingBalloon()
{
    FBalloonPending = false;
    FIcon->showMessage(FPendingTitle, FPendingText, QSystemTrayIcon::Critical);
}
