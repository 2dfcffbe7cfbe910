/*
 * Runs a Qt Test class that has no test slots.
 */
#include <QTest>
class TestLogFilter : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestLogFilter)
#include "tst_ZNLogFilter.moc"
