#include "settings/ProfileChanged.h"

bool profileChanged = false;
