#include "clong.h"
