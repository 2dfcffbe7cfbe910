#pragma once

#include <QByteArray>
#include <QString>

struct pcre2_real_code_8;

// A piece of a line: Offset -1 when the piece holds no value.
struct TZNSpan
{
    qsizetype Offset = -1;
    qsizetype Length = 0;
    bool HasValue() const { return Offset >= 0; }
    friend bool operator==(const TZNSpan &, const TZNSpan &) = default;
};

// A field-splitting regular expression, matched with PCRE2 on the field's
// 8-bit text (the log's code page has one byte per character, so group
// boundaries are those of the decoded text). Compiled once; thread-safe.
class TZNMessageExpression
{
public:
    explicit TZNMessageExpression(const QByteArray &APattern);
    ~TZNMessageExpression();
    TZNMessageExpression(const TZNMessageExpression &) = delete;
    TZNMessageExpression &operator=(const TZNMessageExpression &) = delete;

    bool IsValid() const { return FCode != nullptr; }
    QString ErrorText() const { return FErrorText; }

    // Matches the whole of AText. Returns the number of the highest group that
    // took part (0 when there is no match); AGroups[J - 1] receives group J,
    // without a value when it took no part.
    int Match(const char *AText, qsizetype ALength, TZNSpan *AGroups, int AMaxGroups) const;
    // The same through PCRE2 even for the message expression: the reference
    // that the faster path is checked against.
    int MatchWithPcre(const char *AText, qsizetype ALength, TZNSpan *AGroups, int AMaxGroups) const;

private:
    pcre2_real_code_8 *FCode = nullptr;
    QString FErrorText;
    bool FIsMessageExpression = false;
};
