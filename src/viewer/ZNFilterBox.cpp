#include "ZNFilterBox.h"
