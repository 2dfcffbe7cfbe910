#include "ZNLogTableView.h"
