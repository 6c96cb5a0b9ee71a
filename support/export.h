// Kept for hosts that include it from here: the export macro lives in base/.
#pragma once

#include "../base/export.h"
