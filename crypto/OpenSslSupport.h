#pragma once

// Former name of crypto/OpenSslInternal.h, kept while branches that include it
// are merged; delete it then.
#include "crypto/OpenSslInternal.h"
