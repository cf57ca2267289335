// Why a saved index does not fit the volumes discovered now, for the
// "rescanned because ..." line: the first volume whose journal differs from
// the one saved, told in words.
#pragma once

#include <string>

// Reads the volume entries of the index file's header; "" when the file
// cannot be read or every volume fits.
std::string StaleReason(const std::string& indexFile);
