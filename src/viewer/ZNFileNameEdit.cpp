#include "ZNFileNameEdit.h"
