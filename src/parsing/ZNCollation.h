#pragma once

#include <QCollator>
#include <QStringList>

#include <memory>

class TZNPrimaryWeights;

// The order of texts in the user's language: "Ё" beside "Е", not after "Я".
// The system's collation; Russian rules under the C locale, which has none
// (the regional forms of replication logs do the same). Texts that collate
// as equal but differ are ordered by their characters, so that the order is
// total and a sort is the same every time.
class TZNCollation
{
public:
    static TZNCollation System();
    explicit TZNCollation(const QLocale &ALocale);

    int Compare(QStringView A1, QStringView A2) const;
    // Sorts in place, each text prepared once.
    void Sort(QStringList &ATexts) const;
    // The place of each text in the order, 0-based; equal texts share one.
    // Each text is prepared once, so that a big sort compares numbers; the
    // texts are prepared and sorted on AThreads threads (the calling one
    // among them).
    // ARanked, when given, counts the texts prepared for the collation.
    std::vector<quint32> Ranks(const QStringList &ATexts, int AThreads = 1,
                               std::atomic<qint64> *ARanked = nullptr) const;

    // The first level of this collation for plain characters; null where it
    // cannot be told apart from the rest (see TZNPrimaryWeights).
    std::shared_ptr<const TZNPrimaryWeights> PrimaryWeights() const;

private:
    QCollator FCollator;
};
