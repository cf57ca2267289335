// The program's version: one string for the window's version resource, the
// About box and `lumidex --version`. A plain macro, since the resource
// compiler reads this file too.
#pragma once

#define LUMIDEX_VERSION "1.0.0"
// The same as numbers, for the resource's FILEVERSION and PRODUCTVERSION
// (a test keeps the two spellings in step).
#define LUMIDEX_VERSION_MAJOR 1
#define LUMIDEX_VERSION_MINOR 0
#define LUMIDEX_VERSION_PATCH 0
