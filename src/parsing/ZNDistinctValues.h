#pragma once

#include "ZNCodePage.h"
#include "ZNCollation.h"
#include "ZNLineSnapshot.h"

#include <QStringList>

#include <atomic>

// The distinct non-empty texts of a column among all records of ASnapshot,
// sorted in ACollation; an edited cell counts with its edited text. The
// records are split between AThreads threads (the calling one among them).
// Records are told apart by their bytes; only distinct texts are decoded.
// Empty when ACancel stopped it.
QStringList ZNDistinctValues(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
                             const TZNCollation &ACollation, const std::atomic<bool> *ACancel = nullptr,
                             int AThreads = 1);
