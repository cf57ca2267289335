// What the command refuses although the image reader would read on: an
// image cut short (a copy or download that did not finish). The reader
// salvages what such an image still holds; an index of it would silently
// miss the rest, so the command names the file and stops instead.
#pragma once

#include <string>

// false with "FILE is cut short: ..." when the volume in the image spec
// ("PATH", "PATH@OFFSET", "PATH#N") reaches past the end of the file; true
// otherwise, also when the image cannot be opened (its opening reports that).
bool ImageIsWhole(const std::string& spec, std::string& message);
