#include "ZNFilterPopup.h"
