// Kept for hosts that include it from here: Error and the error numbers live in base/.
#pragma once

#include "../base/error.h"
