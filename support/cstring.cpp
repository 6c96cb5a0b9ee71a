#include "cstring.h"
