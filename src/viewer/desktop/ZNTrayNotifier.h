#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The icon in the notification area, behind an interface so that tests can
// see what was announced (offscreen and bare X servers have no tray).
class ITrayNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // A balloon with the error icon; each replaces the one before.
    virtual void ShowBalloon(const QString &ATitle, const QString &AText) = 0;

signals:
    // A click or a double-click on the icon: toggle the window once.
    void Clicked();
    void RestoreRequested();
    void ExitRequested();
};

// The platform's notification-area icon with the menu "Восстановить" / "Выход".
class TZNSystemTrayNotifier : public ITrayNotifier
{
    Q_OBJECT
public:
    explicit TZNSystemTrayNotifier(const QIcon &AIcon, QObject *AParent = nullptr);
    ~TZNSystemTrayNotifier() override;
    void ShowBalloon(const QString &ATitle, const QString &AText) override;

private:
    void ShowPendingBalloon();

    QSystemTrayIcon *FIcon;
    QMenu *FMenu;
    QString FPendingTitle;
    QString FPendingText;
    bool FBalloonPending = false;
};
