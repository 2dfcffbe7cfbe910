#include "ZOVerOzidodMainFm.h"
