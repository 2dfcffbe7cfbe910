#pragma once

#include <Qt>

// Item data roles both tables' models answer, so that the parts they share
// (copying, find, export) read a cell the same way in either.
namespace ZNTableRoles {
// The whole text of a cell, however long (the display role may cut it short).
constexpr int FullText = Qt::UserRole + 1;
} // namespace ZNTableRoles
