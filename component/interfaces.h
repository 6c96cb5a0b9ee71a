// The interfaces and identities that widl generates from Jotwick.idl. The GUIDs are
// defined here (as selectany constants), so every file may include this header.
#pragma once

#include <windows.h>

#include <initguid.h>
#include <ole2.h>

#include "Jotwick_h.h"
