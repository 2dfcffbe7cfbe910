#pragma once

#include "ZNCodePage.h"
#include "ZNForwardLineReader.h"
#include "ZNReplLogParser.h"

// A replication log's lines for the parser: read forwards and decoded from
// the log's 8-bit code page. Not thread-safe.
class TZNReplFileLines : public IZNReplLineSource
{
public:
    explicit TZNReplFileLines(TZNCodePage ACodePage = TZNCodePage::Windows1251()) : FCodePage(std::move(ACodePage)) {}

    TZNLogFile::TOpenResult Open(const QString &AFileName) { return FReader.Open(AFileName); }
    QString ReadLine() override;
    bool EndOfStream() const override { return FReader.EndOfStream(); }
    // Bytes read from the file so far, and its size when opened.
    qint64 Position() const { return FReader.Position(); }
    qint64 Size() const { return FReader.Size(); }
    // Whether reading the file failed (the lines end early).
    bool Failed() const { return FReader.Failed(); }

private:
    TZNCodePage FCodePage;
    mutable TZNForwardLineReader FReader;
    QByteArray FLine;
};
