// Lines through TZNLogDrain into TZNRecordStore, in reader and monitor
// batches with the batch end marker, the provisional record's markers and
// the word that records may be lost among them: the rows must be where a plain model of the table puts them, and every column of every row must read
// as the parser places it, edits and bookmarks following their records.
//
// Input: byte 0 options, byte 1 seeds the batch choices; the rest are lines
// cut at '\n'. With option 0x20 the lines come with their places in a file
// holding the input, as the readers hand them over: the store then keeps
// places, not bytes, and must read every line back the same.

#include "ZNFuzzCheck.h"
#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNRecordStore.h"

#include <QMap>
#include <QTemporaryFile>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Decisions the input does not spell out itself, repeatable per input.
class TChoices
{
public:
    explicit TChoices(uint32_t ASeed) : FState(ASeed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next(uint32_t ABound)
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return ABound ? FState % ABound : 0;
    }

private:
    uint32_t FState;
};

// A row as the table shows it.
struct TModelRow
{
    QByteArray Line;
    QMap<int, QString> Edits;
    bool Bookmark = false;
};

// Where TZNRecordSink says records go: reader lines at the end, monitor lines
// one after another from the top until the batch end marker; the line behind
// a provisional marker placed, or put in the provisional record's place.
struct TModel
{
    enum class TOp { None, Insert, Update, Final };

    std::vector<TModelRow> Rows;
    int LastInserted = -1;
    int ProvisionalRow = -1;
    TOp Pending = TOp::None;
    qsizetype Records = 0; // as the drain counts them

    void Insert(const QByteArray &ALine)
    {
        Rows.insert(Rows.begin() + ++LastInserted, TModelRow{ALine, {}, false});
        if (ProvisionalRow >= LastInserted)
            ++ProvisionalRow;
    }

    // The provisional record goes, and the rows below move up.
    void Drop()
    {
        if (ProvisionalRow < 0)
            return;
        const int row = std::exchange(ProvisionalRow, -1);
        Rows.erase(Rows.begin() + row);
        if (row <= LastInserted)
            --LastInserted;
    }

    void Add(const std::deque<QByteArray> &ALines, bool ANewRecords)
    {
        for (const QByteArray &line : ALines) {
            if (!ANewRecords) {
                if (!line.isEmpty()) {
                    ++Records;
                    Rows.push_back(TModelRow{line, {}, false});
                }
                continue;
            }
            if (Pending != TOp::None) {
                const TOp op = std::exchange(Pending, TOp::None);
                if (op == TOp::Insert) {
                    ++Records;
                    Insert(line);
                    ProvisionalRow = LastInserted;
                } else if (ProvisionalRow < 0) {
                    Insert(line);
                    if (op == TOp::Update)
                        ProvisionalRow = LastInserted;
                } else {
                    Rows[size_t(ProvisionalRow)].Line = line;
                    if (op == TOp::Final)
                        ProvisionalRow = -1;
                }
                continue;
            }
            if (line == ZN_BATCH_END_MARKER)
                LastInserted = -1;
            else if (line == ZN_PROVISIONAL_MARKER)
                Pending = TOp::Insert;
            else if (line == ZN_PROVISIONAL_UPDATE_MARKER)
                Pending = TOp::Update;
            else if (line == ZN_PROVISIONAL_FINAL_MARKER)
                Pending = TOp::Final;
            else if (line == ZN_PROVISIONAL_FINISH_MARKER)
                ProvisionalRow = -1;
            else if (line == ZN_PROVISIONAL_DROP_MARKER)
                Drop();
            else if (line == ZN_RECORDS_MAY_BE_LOST_MARKER)
                continue; // a word for the user, no record
            else if (!line.isEmpty()) {
                ++Records;
                Insert(line);
            }
        }
    }
};

// Lines as the reader hands them over: sharing a block, not followed by a NUL.
// The bytes stay here until the store is gone.
class TLineBytes
{
public:
    QByteArray Make(const char *AData, qsizetype ALength)
    {
        if (ALength == 0)
            return {};
        FBuffers.emplace_back(new char[size_t(ALength)]);
        std::memcpy(FBuffers.back().get(), AData, size_t(ALength));
        return QByteArray::fromRawData(FBuffers.back().get(), ALength);
    }

private:
    std::vector<std::unique_ptr<char[]>> FBuffers;
};

int Sign(int AValue) { return (AValue > 0) - (AValue < 0); }

QString Decoded(const TZNCodePage &ACodePage, QByteArrayView AText)
{
    if (AText.isEmpty())
        return {};
    if (const char16_t *table = ACodePage.Table()) {
        QString text;
        for (char c : AText)
            text += QChar(table[static_cast<unsigned char>(c)]);
        return text;
    }
    return QString::fromUtf8(AText);
}

// Every column of every row against the model and a parser of its own.
void CheckRows(const TZNRecordStore &AStore, const TModel &AModel, TChoices &AChoices)
{
    static const TZNLineParser parser;
    ZN_FUZZ_CHECK(AStore.Count() == int(AModel.Rows.size()));
    for (int row = 0; row < AStore.Count(); ++row) {
        const TModelRow &expected = AModel.Rows[size_t(row)];
        ZN_FUZZ_CHECK(AStore.OriginalRecord(row) == expected.Line);
        ZN_FUZZ_CHECK(AStore.IsEdited(row) == !expected.Edits.isEmpty());
        ZN_FUZZ_CHECK(AStore.Bookmark(row) == expected.Bookmark);
        TZNRecordFields fields;
        parser.Parse(expected.Line, fields);
        ZN_FUZZ_CHECK(AStore.Fields(row).Spans == fields.Spans);

        // The columns in an order of the input's choosing: reading one column
        // keeps its place for the next reads, which must not disturb others.
        const int first = int(AChoices.Next(ZN_LOG_COLUMN_COUNT));
        for (int k = 0; k < ZN_LOG_COLUMN_COUNT; ++k) {
            const auto column = TLogColumn((first + k) % ZN_LOG_COLUMN_COUNT);
            const TZNSpan span = fields.Spans[column];
            const QByteArrayView raw = span.HasValue() ? QByteArrayView(expected.Line).sliced(span.Offset, span.Length)
                                                       : QByteArrayView();
            const bool edited = expected.Edits.contains(column);
            const QString text = edited ? expected.Edits[column] : Decoded(AStore.CodePage(), raw);
            const bool hasValue =
                column == BookmarkColumn || column == OriginalRecordColumn || span.HasValue() || edited;

            const bool textFirst = AChoices.Next(2);
            if (textFirst)
                ZN_FUZZ_CHECK(AStore.Text(row, column) == text);
            ZN_FUZZ_CHECK(AStore.HasValue(row, column) == hasValue);
            ZN_FUZZ_CHECK(AStore.RawText(row, column) == raw.toByteArray());
            if (!textFirst)
                ZN_FUZZ_CHECK(AStore.Text(row, column) == text);
            // A column without a value reads as empty text.
            if (!AStore.HasValue(row, column))
                ZN_FUZZ_CHECK(AStore.Text(row, column).isEmpty());
            const qsizetype maxLength = AChoices.Next(8);
            const QString shortened =
                edited ? text.left(maxLength) : Decoded(AStore.CodePage(), raw.first(qMin(maxLength, raw.size())));
            ZN_FUZZ_CHECK(AStore.Text(row, column, maxLength) == shortened);
        }
    }
    // Ordering by a column agrees with ordering by its text in the store's
    // collation.
    for (int row = 0; row + 1 < AStore.Count(); ++row) {
        const auto column = TLogColumn(AChoices.Next(ZN_LOG_COLUMN_COUNT));
        const int other = int(AChoices.Next(uint32_t(AStore.Count())));
        ZN_FUZZ_CHECK(Sign(AStore.Compare(row, other, column)) ==
                      Sign(AStore.Collation().Compare(AStore.Text(row, column), AStore.Text(other, column))));
        ZN_FUZZ_CHECK(Sign(AStore.Compare(row, other, column)) == -Sign(AStore.Compare(other, row, column)));
    }
}

void Edit(TZNRecordStore &AStore, TModel &AModel, TChoices &AChoices)
{
    if (AStore.Count() == 0)
        return;
    for (int n = 0; n < 4; ++n) {
        const int row = int(AChoices.Next(uint32_t(AStore.Count())));
        TModelRow &expected = AModel.Rows[size_t(row)];
        const auto column = TLogColumn(AChoices.Next(ZN_LOG_COLUMN_COUNT));
        // Some text of the line itself, possibly empty.
        const qsizetype from = AChoices.Next(uint32_t(expected.Line.size() + 1));
        const QString text = QString::fromLatin1(expected.Line.mid(from, AChoices.Next(6)));
        const bool editable = column != BookmarkColumn && LogColumnInfo(column).Editable;
        ZN_FUZZ_CHECK(AStore.SetText(row, column, text) == editable);
        if (editable)
            expected.Edits[column] = text;
        const bool bookmark = AChoices.Next(2);
        AStore.SetBookmark(row, bookmark);
        expected.Bookmark = bookmark;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    static const TZNCodePage utf8 = *TZNCodePage::ByName(QStringLiteral("UTF-8"));
    const uint8_t options = ASize > 0 ? AData[0] : 0;
    TChoices choices(ASize > 1 ? AData[1] : 0);
    const size_t skip = qMin<size_t>(ASize, 2);
    const char *text = reinterpret_cast<const char *>(AData) + skip;
    const qsizetype length = qsizetype(ASize - skip);

    const qsizetype runLength = options % 8 + 1;
    const bool timeSliced = options & 0x08;
    TLineBytes bytes;
    TZNRecordStore store(options & 0x10 ? utf8 : TZNCodePage::Windows1251());
    TZNLogDrain drain;
    TModel model;
    qsizetype inserted = 0;

    std::shared_ptr<const TZNLineSource> source;
    if (options & 0x20) {
        static QTemporaryFile file;
        TZNLogFile log;
        if (!file.isOpen() && !file.open())
            qFatal("cannot make a temporary file");
        if (!file.resize(0) || file.write(text, length) != length || !file.flush() ||
            log.Open(file.fileName()) != TZNLogFile::TOpenResult::Opened)
            qFatal("cannot write the temporary file");
        source = log.Source();
    }
    std::vector<QByteArray> lines;
    std::vector<TZNLinePlace> places;
    for (qsizetype start = 0; start <= length;) {
        const void *found = std::memchr(text + start, '\n', size_t(length - start));
        const qsizetype end = found ? static_cast<const char *>(found) - text : length;
        lines.push_back(bytes.Make(text + start, end - start));
        places.push_back({source, start, end - start, {}, {}});
        start = end + 1;
    }

    // Once, somewhere between the batches: check what is in and edit it; the
    // batches behind move the edited records to other rows.
    const size_t editAt = choices.Next(uint32_t(lines.size()));
    bool editsDone = false;
    size_t next = 0;
    while (next < lines.size()) {
        if (!editsDone && next >= editAt) {
            editsDone = true;
            while (drain.HasPending())
                inserted += drain.InsertInto(store, QDeadlineTimer(QDeadlineTimer::Forever), runLength);
            CheckRows(store, model, choices);
            Edit(store, model, choices);
        }
        // A batch of a few lines, from the reader or from the monitor.
        std::deque<QByteArray> batch;
        std::deque<TZNLinePlace> batchPlaces;
        const size_t count = 1 + choices.Next(4);
        for (size_t i = 0; i < count && next < lines.size(); ++i) {
            if (source)
                batchPlaces.push_back(places[next]);
            batch.push_back(lines[next++]);
        }
        const bool newRecords = choices.Next(2);
        model.Add(batch, newRecords);
        drain.Add(std::move(batch), newRecords, std::move(batchPlaces));
        if (choices.Next(3) == 0) {
            // The window inserts in time slices: an expired deadline lets one
            // run in per call.
            do {
                inserted += drain.InsertInto(store, QDeadlineTimer(timeSliced ? 0 : QDeadlineTimer::Forever),
                                             runLength);
            } while (drain.HasPending());
            ZN_FUZZ_CHECK(store.Count() == int(model.Rows.size()));
            ZN_FUZZ_CHECK(store.LastInsertedRecordIndex() == model.LastInserted);
        }
    }
    while (drain.HasPending())
        inserted += drain.InsertInto(store, QDeadlineTimer(timeSliced ? 0 : QDeadlineTimer::Forever), runLength);

    ZN_FUZZ_CHECK(inserted == model.Records);
    ZN_FUZZ_CHECK(store.Count() == int(model.Rows.size()));
    ZN_FUZZ_CHECK(store.LastInsertedRecordIndex() == model.LastInserted);
    ZN_FUZZ_CHECK(store.ProvisionalRow() == model.ProvisionalRow);
    CheckRows(store, model, choices);
    return 0;
}
