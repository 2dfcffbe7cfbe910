#include "ZNLogTableModel.h"
