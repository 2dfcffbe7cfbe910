#include "ZNDetailPanes.h"
