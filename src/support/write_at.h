#pragma once

// writeFullyAt shares the one write loop in output.h; this name stays for the includes that still use it.
#include "support/output.h"
