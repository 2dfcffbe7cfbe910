#include "ZNTrayNotifier.h"
