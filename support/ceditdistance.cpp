#include "ceditdistance.h"
