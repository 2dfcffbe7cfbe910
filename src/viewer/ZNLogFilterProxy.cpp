#include "ZNLogFilterProxy.h"
