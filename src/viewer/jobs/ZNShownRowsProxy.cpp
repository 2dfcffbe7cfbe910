#include "jobs/ZNShownRowsProxy.h"

#include "ZNMemoryRelease.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

// A record change over more rows than this orders and filters everything again.
constexpr int RowsChangedOneByOne = 64;
// Arrivals that land in more separate places than this are shown in one step.
constexpr int InsertionRuns = 32;

std::vector<int> AllRows(int ACount)
{
    std::vector<int> rows(static_cast<size_t>(ACount));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

// AInto with the placed rows inserted: one pass.
std::vector<int> Merged(const std::vector<int> &AInto, const std::vector<std::pair<int, int>> &APlaces)
{
    std::vector<int> merged;
    merged.reserve(AInto.size() + APlaces.size());
    size_t from = 0;
    for (const auto &[position, row] : APlaces) {
        merged.insert(merged.end(), AInto.begin() + qsizetype(from), AInto.begin() + position);
        from = size_t(position);
        merged.push_back(row);
    }
    merged.insert(merged.end(), AInto.begin() + qsizetype(from), AInto.end());
    return merged;
}

} // namespace

TZNShownRowsProxy::TZNShownRowsProxy(QAbstractItemModel *ASource, QObject *AParent)
    : QAbstractProxyModel(AParent), FSource(ASource)
{
}

void TZNShownRowsProxy::Attach()
{
    if (IsAttached())
        return;
    beginResetModel();
    setSourceModel(FSource);
    FConnections = {
        connect(FSource, &QAbstractItemModel::rowsInserted, this, &TZNShownRowsProxy::SourceRowsInserted),
        connect(FSource, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &TZNShownRowsProxy::SourceRowsAboutToBeRemoved),
        connect(FSource, &QAbstractItemModel::rowsRemoved, this, &TZNShownRowsProxy::SourceRowsRemoved),
        connect(FSource, &QAbstractItemModel::dataChanged, this, &TZNShownRowsProxy::SourceDataChanged),
        connect(FSource, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] {
                    // An order prepared for the rows there were is of no use.
                    ZNFreeContainer(FPrepared);
                    FPreparedColumn = -1;
                    beginResetModel();
                }),
        connect(FSource, &QAbstractItemModel::modelReset, this, &TZNShownRowsProxy::SourceReset),
    };
    FShown = Rebuild();
    InvalidateShownRows();
    endResetModel();
}

void TZNShownRowsProxy::Detach()
{
    if (!IsAttached())
        return;
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(FConnections))
        disconnect(connection);
    FConnections.clear();
    setSourceModel(nullptr);
    ZNFreeContainer(FOrder);
    ZNFreeContainer(FShown);
    ZNFreeContainer(FShownRows);
    InvalidateShownRows();
    endResetModel();
}

void TZNShownRowsProxy::SetSort(int AColumn, Qt::SortOrder AOrder)
{
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    // Only the order changes: the rows that pass stay the same.
    if (IsAttached())
        SwitchTo(Rebuild(true));
}

void TZNShownRowsProxy::SetPreparedOrder(int AColumn, Qt::SortOrder AOrder, std::vector<int> ARows, bool AWhole)
{
    FPreparedColumn = AColumn;
    FPreparedOrder = AOrder;
    FPrepared = std::move(ARows);
    FPreparedWhole = AWhole;
}

void TZNShownRowsProxy::SetCriteria(const TZNFilterCriteria &ACriteria, bool AMarksReady)
{
    CriteriaChanged(AMarksReady);
    // Unfiltered, the order was kept as the rows shown; a filter needs it whole.
    if (IsAttached() && FSortColumn >= 0 && !IsFiltering() && ACriteria.IsActive() && !ACriteria.IsEmpty())
        FOrder = FShown;
    FCriteria = ACriteria;
    if (IsAttached())
        ShowFiltered();
    emit FilterChanged();
}

bool TZNShownRowsProxy::Before(int ARow1, int ARow2) const
{
    if (FSortColumn >= 0) {
        const int order = Compare(ARow1, ARow2);
        if (order != 0)
            return FSortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    return ARow1 < ARow2;
}

std::vector<int> TZNShownRowsProxy::Rebuild(bool AKeepFilter)
{
    const int count = FSource->rowCount();
    const auto before = [this](int A, int B) { return Before(A, B); };
    std::vector<int> order;
    if (FSortColumn >= 0 && FPreparedColumn == FSortColumn && FPreparedOrder == FSortOrder) {
        // Found on workers; the few rows they could not rank are placed here.
        PrepareSort();
        std::vector<bool> placed(size_t(count), false);
        // Every row placed once, as when nothing arrived meanwhile: the
        // order is taken as it is, not copied.
        bool whole = FPrepared.size() == size_t(count);
        for (size_t at = 0; whole && !FPreparedWhole && at < FPrepared.size(); ++at) {
            const int row = FPrepared[at];
            whole = row >= 0 && row < count && !placed[size_t(row)];
            if (whole)
                placed[size_t(row)] = true;
        }
        if (whole) {
            FOrder = std::exchange(FPrepared, {});
            FPreparedColumn = -1;
            return Filtered(AKeepFilter);
        }
        std::fill(placed.begin(), placed.end(), false);
        order.reserve(FPrepared.size());
        for (const int row : FPrepared) {
            if (row >= 0 && row < count && !placed[size_t(row)]) {
                placed[size_t(row)] = true;
                order.push_back(row);
            }
        }
        std::vector<int> rest;
        for (int row = 0; row < count; ++row) {
            if (!placed[size_t(row)])
                rest.push_back(row);
        }
        std::sort(rest.begin(), rest.end(), before);
        order = Merged(order, Places(order, rest, before));
    } else if (FSortColumn >= 0) {
        PrepareSort();
        order = AllRows(count);
        std::sort(order.begin(), order.end(), before);
    }
    ZNFreeContainer(FPrepared);
    FPreparedColumn = -1;
    FOrder = std::move(order);
    return Filtered(AKeepFilter);
}

void TZNShownRowsProxy::ForEachPassing(int ACount, const std::function<void(int ARow)> &APass) const
{
    for (int row = 0; row < ACount; ++row) {
        if (Accepts(row))
            APass(row);
    }
}

std::vector<int> TZNShownRowsProxy::Filtered(bool AKeepFilter)
{
    const int count = FSource->rowCount();
    // Every row shown: the order is kept once, as the rows shown.
    if (!IsFiltering())
        return FSortColumn >= 0 ? std::exchange(FOrder, {}) : AllRows(count);
    // The rows shown now are those that pass, when the criteria stay;
    // otherwise every row is tested, in the rows' own order, so that their
    // texts are read as neighbours and not one by one in the sort's order.
    // Only the rows that pass are written: a vector of every row, new
    // memory, costs more than the test on a table of millions.
    std::vector<int> shown;
    // Room for every row, though only those written take memory: growing
    // step by step would copy and fault in every step.
    shown.reserve(size_t(count));
    if (FSortColumn < 0 && !AKeepFilter) {
        ForEachPassing(count, [&](int ARow) { shown.push_back(ARow); });
        return shown;
    }
    std::vector<bool> passes(static_cast<size_t>(count), false);
    if (AKeepFilter) {
        for (const int row : FShown)
            passes[size_t(row)] = true;
    } else {
        ForEachPassing(count, [&](int ARow) { passes[size_t(ARow)] = true; });
    }
    if (FSortColumn < 0) {
        for (int row = 0; row < count; ++row) {
            if (passes[size_t(row)])
                shown.push_back(row);
        }
    } else {
        for (const int row : FOrder) {
            if (passes[size_t(row)])
                shown.push_back(row);
        }
    }
    return shown;
}

void TZNShownRowsProxy::ShowFiltered()
{
    SwitchTo(Filtered(false));
}

void TZNShownRowsProxy::SwitchTo(std::vector<int> AShown)
{
    emit layoutAboutToBeChanged();
    // The focused and selected rows follow their records, found by one pass
    // over the rows shown: the inverse of every row is made only when asked.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> records;
    records.reserve(size_t(from.size()));
    QHash<int, int> rowOf;
    // A row's record is looked up only when its bit is set: most rows of
    // millions cost a test, not a hash lookup.
    quint64 bits = 0;
    for (const QModelIndex &index : from) {
        records.push_back(index.row() < int(FShown.size()) ? FShown[size_t(index.row())] : -1);
        if (records.back() >= 0) {
            rowOf.insert(records.back(), -1);
            bits |= quint64(1) << (records.back() & 63);
        }
    }
    FShown = std::move(AShown);
    InvalidateShownRows();
    ZNFreeContainer(FShownRows);
    // Each record is shown once at most: the pass ends when all are found.
    qsizetype left = rowOf.size();
    for (size_t row = 0; left > 0 && row < FShown.size(); ++row) {
        const int record = FShown[row];
        if (!((bits >> (record & 63)) & 1))
            continue;
        if (const auto at = rowOf.find(record); at != rowOf.end() && *at < 0) {
            *at = int(row);
            --left;
        }
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = rowOf.value(records[size_t(i)], -1);
        to.append(row >= 0 ? index(row, from[i].column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

std::vector<std::pair<int, int>> TZNShownRowsProxy::Places(const std::vector<int> &AInto, const std::vector<int> &ARows,
                                                           const std::function<bool(int, int)> &ABefore)
{
    std::vector<std::pair<int, int>> places;
    places.reserve(ARows.size());
    auto from = AInto.begin();
    for (const int row : ARows) {
        // ARows are in order, so each search starts where the last ended.
        from = std::upper_bound(from, AInto.end(), row, ABefore);
        places.emplace_back(int(from - AInto.begin()), row);
    }
    return places;
}

void TZNShownRowsProxy::SourceRowsInserted(const QModelIndex &, int AFirst, int ALast)
{
    ZNFreeContainer(FPrepared);
    FPreparedColumn = -1;
    const int count = ALast - AFirst + 1;
    for (std::vector<int> *rows : {&FOrder, &FShown}) {
        for (int &row : *rows) {
            if (row >= AFirst)
                row += count;
        }
    }
    InvalidateShownRows();
    const auto before = [this](int A, int B) { return Before(A, B); };
    std::vector<int> arrived(static_cast<size_t>(count));
    std::iota(arrived.begin(), arrived.end(), AFirst);
    if (FSortColumn >= 0) {
        std::sort(arrived.begin(), arrived.end(), before);
        if (IsFiltering())
            FOrder = Merged(FOrder, Places(FOrder, arrived, before));
    }
    if (IsFiltering()) {
        PrepareArrivals(AFirst, ALast);
        std::erase_if(arrived, [this](int ARow) { return !Accepts(ARow); });
    }
    if (arrived.empty())
        return;
    const std::vector<std::pair<int, int>> places = Places(FShown, arrived, before);
    int runs = 0;
    for (size_t i = 0; i < places.size(); ++i)
        runs += i == 0 || places[i].first != places[i - 1].first;
    if (runs > InsertionRuns) {
        SwitchTo(Merged(FShown, places));
        return;
    }
    // A few runs of rows, each inserted as such, keep the view's work small.
    int inserted = 0;
    for (size_t first = 0; first < places.size();) {
        size_t end = first + 1;
        while (end < places.size() && places[end].first == places[first].first)
            ++end;
        const int at = places[first].first + inserted;
        beginInsertRows({}, at, at + int(end - first) - 1);
        for (size_t i = first; i < end; ++i)
            FShown.insert(FShown.begin() + at + qsizetype(i - first), places[i].second);
        InvalidateShownRows();
        endInsertRows();
        inserted += int(end - first);
        first = end;
    }
}

void TZNShownRowsProxy::SourceRowsAboutToBeRemoved(const QModelIndex &, int AFirst, int ALast)
{
    const auto going = [&](int ARow) { return ARow >= AFirst && ARow <= ALast; };
    std::erase_if(FOrder, going);
    // From the bottom, so that the places of those still to go stay put.
    for (int at = int(FShown.size()) - 1; at >= 0; --at) {
        if (!going(FShown[size_t(at)]))
            continue;
        beginRemoveRows({}, at, at);
        FShown.erase(FShown.begin() + at);
        InvalidateShownRows();
        endRemoveRows();
    }
}

void TZNShownRowsProxy::SourceRowsRemoved(const QModelIndex &, int AFirst, int ALast)
{
    ZNFreeContainer(FPrepared);
    FPreparedColumn = -1;
    const int count = ALast - AFirst + 1;
    for (std::vector<int> *rows : {&FOrder, &FShown}) {
        for (int &row : *rows) {
            if (row > ALast)
                row -= count;
        }
    }
    InvalidateShownRows();
}

void TZNShownRowsProxy::SourceDataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight,
                                          const QList<int> &ARoles)
{
    if (!ATopLeft.isValid())
        return;
    if (ABottomRight.row() - ATopLeft.row() >= RowsChangedOneByOne) {
        SwitchTo(Rebuild());
        return;
    }
    for (int row = ATopLeft.row(); row <= ABottomRight.row(); ++row)
        Replace(row, ARoles);
}

void TZNShownRowsProxy::Replace(int ARow, const QList<int> &ARoles)
{
    const auto before = [this](int A, int B) { return Before(A, B); };
    // Whether the row at AAt of ARows still stands between its neighbours.
    const auto inPlace = [&](const std::vector<int> &ARows, size_t AAt) {
        return (AAt == 0 || Before(ARows[AAt - 1], ARow)) && (AAt + 1 == ARows.size() || Before(ARow, ARows[AAt + 1]));
    };
    if (FSortColumn >= 0) {
        const auto at = std::find(FOrder.begin(), FOrder.end(), ARow);
        if (at != FOrder.end() && !inPlace(FOrder, size_t(at - FOrder.begin()))) {
            FOrder.erase(at);
            FOrder.insert(std::upper_bound(FOrder.begin(), FOrder.end(), ARow, before), ARow);
        }
    }
    const int shown = ARow < int(ShownRows().size()) ? ShownRows()[size_t(ARow)] : -1;
    const bool accepted = !IsFiltering() || Accepts(ARow);
    if (shown < 0) {
        if (!accepted)
            return;
        const int at = int(std::upper_bound(FShown.begin(), FShown.end(), ARow, before) - FShown.begin());
        beginInsertRows({}, at, at);
        FShown.insert(FShown.begin() + at, ARow);
        InvalidateShownRows();
        endInsertRows();
        return;
    }
    if (!accepted) {
        beginRemoveRows({}, shown, shown);
        FShown.erase(FShown.begin() + shown);
        InvalidateShownRows();
        endRemoveRows();
        return;
    }
    int now = shown;
    if (!inPlace(FShown, size_t(shown))) {
        // The others are still in order: the row goes among those above or below.
        const auto begin = FShown.begin();
        const bool up = shown > 0 && !Before(FShown[size_t(shown) - 1], ARow);
        const int target = up ? int(std::upper_bound(begin, begin + shown, ARow, before) - begin)
                              : int(std::upper_bound(begin + shown + 1, FShown.end(), ARow, before) - begin);
        if (!beginMoveRows({}, shown, shown, {}, target)) {
            SwitchTo(Rebuild());
            return;
        }
        FShown.erase(begin + shown);
        now = up ? target : target - 1;
        FShown.insert(FShown.begin() + now, ARow);
        InvalidateShownRows();
        endMoveRows();
    }
    emit dataChanged(index(now, 0), index(now, columnCount() - 1), ARoles);
}

void TZNShownRowsProxy::SourceReset()
{
    FShown = Rebuild();
    InvalidateShownRows();
    endResetModel();
}

const std::vector<int> &TZNShownRowsProxy::ShownRows() const
{
    if (!FShownRowsValid) {
        FShownRows.assign(size_t(FSource->rowCount()), -1);
        for (size_t row = 0; row < FShown.size(); ++row) {
            if (FShown[row] < int(FShownRows.size()))
                FShownRows[size_t(FShown[row])] = int(row);
        }
        FShownRowsValid = true;
    }
    return FShownRows;
}

QModelIndex TZNShownRowsProxy::mapToSource(const QModelIndex &AProxyIndex) const
{
    if (!AProxyIndex.isValid() || AProxyIndex.model() != this || AProxyIndex.row() >= int(FShown.size()))
        return {};
    return FSource->index(FShown[size_t(AProxyIndex.row())], AProxyIndex.column());
}

QModelIndex TZNShownRowsProxy::mapFromSource(const QModelIndex &ASourceIndex) const
{
    if (!IsAttached() || !ASourceIndex.isValid() || ASourceIndex.model() != FSource)
        return {};
    int row = -1;
    if (!FShownRowsValid && FScans < ScansBeforeInverse) {
        ++FScans;
        const auto at = std::find(FShown.cbegin(), FShown.cend(), ASourceIndex.row());
        row = at == FShown.cend() ? -1 : int(at - FShown.cbegin());
    } else {
        const std::vector<int> &shownRows = ShownRows();
        row = ASourceIndex.row() < int(shownRows.size()) ? shownRows[size_t(ASourceIndex.row())] : -1;
    }
    return row >= 0 ? index(row, ASourceIndex.column()) : QModelIndex();
}

QModelIndex TZNShownRowsProxy::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    if (AParent.isValid() || ARow < 0 || ARow >= int(FShown.size()) || AColumn < 0 || AColumn >= columnCount())
        return {};
    return createIndex(ARow, AColumn);
}

QModelIndex TZNShownRowsProxy::parent(const QModelIndex &) const
{
    return {};
}

int TZNShownRowsProxy::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FShown.size());
}

int TZNShownRowsProxy::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FSource->columnCount();
}

QVariant TZNShownRowsProxy::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal)
        return FSource->headerData(ASection, AOrientation, ARole);
    if (ASection < 0 || ASection >= int(FShown.size()))
        return {};
    return FSource->headerData(FShown[size_t(ASection)], AOrientation, ARole);
}
