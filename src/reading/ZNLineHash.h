#pragma once

#include <QByteArrayView>

// Tells a line written over under its record.
quint32 ZNLineHash(QByteArrayView ALine);
// Hashes bytes quickly, for the sets of texts a pass over every record
// fills: Qt's general hash cost such passes a third of their time.
quint64 ZNBytesHash(QByteArrayView ABytes);
