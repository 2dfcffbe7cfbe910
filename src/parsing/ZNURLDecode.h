#pragma once

#include <QString>

// Decodes %-escapes one character each: "%41" gives "A", "%D0%9F" the two
// characters U+00D0 U+009F. A malformed or zero escape is dropped with the
// characters taken for it; nothing else is decoded.
QString URLDecode(const QString &ASrc);

// The log named by the viewer's first command-line argument. An argument
// that names an existing file as it stands is that file. Otherwise it is
// decoded, then loses a leading "zoverozidod://" and then a leading
// "zoverozidod:". When no file has that name, the escapes read as UTF-8
// bytes, then as Windows-1251 bytes, may name one: the first that does is
// taken. When none does, the UTF-8 reading is the name to wait for if the
// escapes form valid UTF-8 beyond ASCII, the decoded name otherwise.
QString LogFileNameFromArgument(const QString &AArgument);
