// Qt's own texts follow the system's language: on a Russian system the
// standard buttons speak Russian, as the window does.

#include "desktop/ZNQtTranslations.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

class TestQtTranslations : public QObject
{
    Q_OBJECT
private slots:
    void standardButtonsFollowTheLanguage();
};

void TestQtTranslations::standardButtonsFollowTheLanguage()
{
    auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text().remove(u'&');
    };
    // Qt's own language needs no translation.
    InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
    QVERIFY2(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)),
             "Qt's Russian translations are missing: scripts/install-deps.sh installs them");
    QCOMPARE(cancelText(), QStringLiteral("Отмена"));
}

QTEST_MAIN(TestQtTranslations)
#include "tst_ZNQtTranslations.moc"
