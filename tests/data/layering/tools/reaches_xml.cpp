// A tool that reaches past log/ into the document layer.
#include "../xml/document.h"
#include "log/ilog.h"
