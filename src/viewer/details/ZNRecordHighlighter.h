#pragma once

#include <QSyntaxHighlighter>

// Highlights a raw record line: the stack part, from "<-" to the next tab,
// in grey (quoted text in it keeps the normal colour); outside it the words
// RAISE and RERAISE bold and double-quoted strings blue. A stack part that
// reaches the end of a line goes on in the next.
class TZNRecordHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit TZNRecordHighlighter(QTextDocument *ADocument, const QColor &AGrayText);

protected:
    void highlightBlock(const QString &AText) override;

private:
    QTextCharFormat FStackFormat;
    QTextCharFormat FRaiseFormat;
    QTextCharFormat FStringFormat;
};
