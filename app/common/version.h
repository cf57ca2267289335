// The program's version: one string for the window's version resource, the
// About box and `lumidex --version`. A plain macro, since the resource
// compiler reads this file too.
#pragma once

#define LUMIDEX_VERSION "1.0.0"
