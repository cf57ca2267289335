// Where `lumidex index` saves the index pair and `lumidex search` finds it
// when no --db is given: $XDG_CACHE_HOME/lumidex, else ~/.cache/lumidex.
#pragma once

#include <string>

// The default folder; false with a message when neither variable gives an
// absolute path (the XDG rule: a relative XDG_CACHE_HOME is ignored).
bool DefaultIndexFolder(std::string& folder, std::string& message);
