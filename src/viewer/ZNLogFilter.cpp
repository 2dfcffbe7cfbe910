#include "ZNLogFilter.h"
