#include "clist.h"
