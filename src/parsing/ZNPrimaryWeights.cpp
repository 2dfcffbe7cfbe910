#include "ZNPrimaryWeights.h"

#include <QHash>

#include <mutex>

namespace {

// A text and the weights it should be ordered by.
struct TProbe
{
    QByteArray Key;
    QString Text;
};

// Wherever the keys differ, the collator orders the texts as the keys do.
bool OrderedAlike(std::vector<TProbe> &AProbes, const QCollator &ACollator)
{
    std::sort(AProbes.begin(), AProbes.end(), [&](const TProbe &A1, const TProbe &A2) {
        if (A1.Key != A2.Key)
            return A1.Key < A2.Key;
        const int byCollation = ACollator.compare(A1.Text, A2.Text);
        return byCollation != 0 ? byCollation < 0 : A1.Text < A2.Text;
    });
    for (size_t i = 1; i < AProbes.size(); ++i) {
        if (AProbes[i - 1].Key != AProbes[i].Key && ACollator.compare(AProbes[i - 1].Text, AProbes[i].Text) >= 0)
            return false;
    }
    return true;
}

} // namespace

TZNPrimaryWeights::TZNPrimaryWeights(const QCollator &ACollator)
{
    for (char16_t c = 0x20; c < 0x7F; ++c)
        FCovered += QChar(c);
    FCovered += QStringView(u"\u00A0\u00AB\u00BB\u0401\u0451\u2013\u2014");
    for (char16_t c = 0x410; c < 0x450; ++c)
        FCovered += QChar(c);
    // A first-level difference decides whatever follows, so "a2" sorts
    // before "b1" only when a weighs less than b.
    const auto lighter = [&](QChar A1, QChar A2) {
        return ACollator.compare(QString(A1) + u'2', QString(A2) + u'1') < 0;
    };
    std::vector<int> lighterCount(size_t(FCovered.size()), 0);
    for (qsizetype i = 0; i < FCovered.size(); ++i) {
        for (const QChar other : FCovered)
            lighterCount[size_t(i)] += lighter(other, FCovered[i]) ? 1 : 0;
    }
    std::vector<int> levels = lighterCount;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (qsizetype i = 0; i < FCovered.size(); ++i) {
        const auto level = std::lower_bound(levels.begin(), levels.end(), lighterCount[size_t(i)]);
        FWeights[FCovered[i].unicode()] = quint8(1 + (level - levels.begin()));
    }
    // Signs met in log texts that have no weight here but separate the
    // covered characters around them.
    for (const QChar sign : QStringView(u"\u2116\u2026\u2018\u2019\u201C\u201D\u201E\u00B0\u00B1\u00D7\u20AC\u20BD"
                                        u"\u00A7\u00A9\u00AE\u2122\u2022")) {
        if (StandsAloneFor(ACollator, sign))
            FAlone.set(sign.unicode());
    }
}

// Every covered character and pair of them, ordered by the weights, is
// ordered the same by the collator wherever the weights differ.
bool TZNPrimaryWeights::AgreesWith(const QCollator &ACollator) const
{
    std::vector<TProbe> probes;
    probes.reserve(size_t(FCovered.size() * (FCovered.size() + 1)));
    for (const QChar first : FCovered) {
        probes.push_back({QByteArray(1, char(Weight(first))), QString(first)});
        for (const QChar second : FCovered)
            probes.push_back({QByteArray(1, char(Weight(first))) + char(Weight(second)), QString(first) + second});
    }
    return OrderedAlike(probes, ACollator);
}

// The covered characters keep their order before and after the sign.
bool TZNPrimaryWeights::StandsAloneFor(const QCollator &ACollator, QChar AChar) const
{
    std::vector<TProbe> after;
    std::vector<TProbe> before;
    for (const QChar covered : FCovered) {
        after.push_back({QByteArray(1, char(Weight(covered))), QString(AChar) + covered});
        before.push_back({QByteArray(1, char(Weight(covered))), QString(covered) + AChar});
    }
    return OrderedAlike(after, ACollator) && OrderedAlike(before, ACollator);
}

std::shared_ptr<const TZNPrimaryWeights> TZNPrimaryWeights::For(const QCollator &ACollator)
{
    if (ACollator.numericMode() || ACollator.ignorePunctuation())
        return nullptr;
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const TZNPrimaryWeights>> known; // guarded by lock
    const std::scoped_lock locked(lock);
    const QString name = ACollator.locale().bcp47Name() + QString::number(int(ACollator.caseSensitivity()));
    auto slot = known.constFind(name);
    if (slot == known.cend()) {
        std::shared_ptr<const TZNPrimaryWeights> weights(new TZNPrimaryWeights(ACollator));
        if (!weights->AgreesWith(ACollator))
            weights = nullptr;
        slot = known.insert(name, std::move(weights));
    }
    return *slot;
}

void ZNMakePrimaryKeys(const TZNPrimaryWeights &AWeights, const QStringList &ATexts, std::span<TZNPrimaryKey> AKeys,
                       std::vector<quint8> &APool)
{
    std::vector<size_t> offsets;
    offsets.reserve(AKeys.size());
    for (TZNPrimaryKey &key : AKeys) {
        const QString &text = ATexts[qsizetype(key.Index)];
        const size_t offset = APool.size();
        offsets.push_back(offset);
        size_t lastSize = offset;
        qsizetype at = 0;
        for (; at < text.size() && APool.size() - offset + 3 <= TZNPrimaryKey::MaxBytes; ++at) {
            const QChar c = text[at];
            if (!AWeights.StandsAlone(c))
                break;
            lastSize = APool.size();
            if (const quint8 weight = AWeights.Weight(c)) {
                APool.push_back(weight);
            } else {
                APool.push_back(TZNPrimaryKey::Escape);
                APool.push_back(quint8(c.unicode() >> 8));
                APool.push_back(quint8(c.unicode()));
            }
        }
        key.Whole = at == text.size();
        // The last character may join the one after it.
        if (!key.Whole && !AWeights.StandsAlone(text[at]))
            APool.resize(lastSize);
        key.Size = quint16(APool.size() - offset);
        for (size_t i = 0; i < 8 && i < key.Size; ++i)
            key.Head |= quint64(APool[offset + i]) << (56 - 8 * i);
    }
    for (size_t i = 0; i < AKeys.size(); ++i)
        AKeys[i].Bytes = APool.data() + offsets[i];
}
