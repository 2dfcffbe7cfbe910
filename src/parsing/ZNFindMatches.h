#pragma once

#include "ZNCodePage.h"
#include "ZNLineSnapshot.h"
#include "ZNLogColumns.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// What the find bar looks for.
struct TZNFindQuery
{
    QString Text;
    // A PCRE2 regular expression; otherwise Text is taken literally.
    bool Regex = false;
    // Otherwise letters match in either case (Unicode rules, Cyrillic too).
    bool MatchCase = false;
    // The columns searched (in the table's own numbering), each in the text
    // its cell shows; when empty, the record's whole line as it stands in
    // the log.
    QList<int> Columns;
};

// A query compiled for the texts of one code page. It matches exactly where
// searching the text decoded to Unicode would; regular expressions use
// Unicode properties (\w, \d and [[:alpha:]] take in Cyrillic). A match of
// no length counts. An empty text matches nothing.
// Immutable once made; copies share the compiled form, and any number of
// threads may match with it at once.
class TZNFindPattern
{
public:
    TZNFindPattern(const TZNFindQuery &AQuery, const TZNCodePage &ACodePage);
    ~TZNFindPattern();
    TZNFindPattern(const TZNFindPattern &) = default;
    TZNFindPattern &operator=(const TZNFindPattern &) = default;

    const TZNFindQuery &Query() const { return FQuery; }
    // False for a regular expression that does not compile: ErrorText says
    // why and ErrorOffset where (in characters of the query's text).
    bool IsValid() const { return FErrorText.isEmpty(); }
    QString ErrorText() const { return FErrorText; }
    qsizetype ErrorOffset() const { return FErrorOffset; }

    // Whether the text of ARaw, in the code page, holds a match.
    bool Matches(QByteArrayView ARaw) const;
    // Whether an already decoded text holds a match.
    bool Matches(const QString &AText) const;
    // Start and length of every match in a decoded text, left to right, as
    // a global match finds them (matches of no length included); empty
    // exactly when Matches says no.
    QList<std::pair<qsizetype, qsizetype>> Spans(const QString &AText) const;

private:
    class TCompiled;
    TZNFindQuery FQuery;
    QString FErrorText;
    qsizetype FErrorOffset = -1;
    std::shared_ptr<const TCompiled> FCompiled;
};

// The rows of ASnapshot that hold a match of APattern, ascending. The
// records are searched on AThreads threads (the calling one among them), in
// their edited text where a searched column was edited. ADone, when given,
// counts the records searched. Empty when ACancel stopped it (tell it from
// no match by the flag).
std::vector<int> ZNFindMatches(const TZNLineSnapshot &ASnapshot, const TZNFindPattern &APattern,
                               const std::atomic<bool> *ACancel = nullptr, std::atomic<qint64> *ADone = nullptr,
                               int AThreads = 1);
