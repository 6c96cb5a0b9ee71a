#include "chashtable.h"
