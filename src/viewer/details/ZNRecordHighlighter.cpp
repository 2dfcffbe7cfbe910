/*
 * Colours a raw record line one document block at a time. highlightBlock scans the block left to
 * right, and a single flag tells whether it is inside a stack part. That flag is saved as the
 * block state, so the next block picks it up through previousBlockState. Outside a stack part the
 * scan looks for "<-", double quotes and words; inside, it looks for the tab that ends the part
 * and single quotes.
 */
#include "details/ZNRecordHighlighter.h"

using namespace Qt::StringLiterals;

namespace {

// These are the only block states set. The first block's previous state is -1, which is not
// InsideStack, so a document always starts outside a stack part.
enum TBlockState { OutsideStack = 0, InsideStack = 1 };

bool IsWordStart(QChar AChar)
{
    const char16_t c = AChar.unicode();
    // Only ASCII letters and the underscore start a word. Digits and Cyrillic letters are skipped
    // one character at a time, so a word that follows one is not matched on its own.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

// A word ends only at a space or a tab, so "RAISE:" or "RAISE," is read as one word and is not
// made bold.
bool IsWordEnd(QChar AChar) { return AChar == u' ' || AChar == u'\t'; }

} // namespace

TZNRecordHighlighter::TZNRecordHighlighter(QTextDocument *ADocument, const QColor &AGrayText)
    : QSyntaxHighlighter(ADocument)
{
    FStackFormat.setForeground(AGrayText);
    FRaiseFormat.setFontWeight(QFont::Bold);
    FStringFormat.setForeground(QColor(0, 0, 255));
}

void TZNRecordHighlighter::highlightBlock(const QString &AText)
{
    const qsizetype size = AText.size();
    bool inStack = previousBlockState() == InsideStack;
    qsizetype i = 0;
    while (i < size) {
        if (inStack) {
            // Grey up to the tab that ends the message field, or a quote.
            qsizetype stop = i;
            while (stop < size && AText.at(stop) != u'\t' && AText.at(stop) != u'\'')
                ++stop;
            setFormat(int(i), int(stop - i), FStackFormat);
            if (stop == size)
                break;
            if (AText.at(stop) == u'\t') {
                setFormat(int(stop), 1, FStackFormat);
                inStack = false;
                i = stop + 1;
                continue;
            }
            // Quoted text (a parameter value) keeps the normal colour; a
            // tab ends it with the stack part.
            qsizetype close = stop + 1;
            while (close < size && AText.at(close) != u'\'' && AText.at(close) != u'\t')
                ++close;
            // A closing quote resumes the grey after it. A tab leaves i on the tab, so the next
            // pass greys it and leaves the stack part. With no closing quote, i reaches the end
            // and the block stays InsideStack.
            i = close < size && AText.at(close) == u'\'' ? close + 1 : close;
            continue;
        }
        const QChar c = AText.at(i);
        // A lone "<" is not a marker; only "<-" opens a stack part, and both of its characters are
        // greyed.
        if (c == u'<' && i + 1 < size && AText.at(i + 1) == u'-') {
            inStack = true;
            setFormat(int(i), 2, FStackFormat);
            i += 2;
        } else if (c == u'"') {
            // A double quote with no closing one is coloured to the end of the line; unlike a
            // stack part, a string never carries over into the next block.
            const qsizetype close = AText.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? size : close + 1;
            setFormat(int(i), int(end - i), FStringFormat);
            i = end;
        } else if (IsWordStart(c)) {
            qsizetype end = i + 1;
            while (end < size && !IsWordEnd(AText.at(end)))
                ++end;
            // The comparison ignores case, so "reraise" followed by a tab is bold, while "RAISED"
            // is not.
            const QStringView word = QStringView(AText).mid(i, end - i);
            if (word.compare(u"RAISE"_s, Qt::CaseInsensitive) == 0
                || word.compare(u"RERAISE"_s, Qt::CaseInsensitive) == 0)
                setFormat(int(i), int(end - i), FRaiseFormat);
            i = end;
        } else {
            ++i;
        }
    }
    setCurrentBlockState(inStack ? InsideStack : OutsideStack);
}
