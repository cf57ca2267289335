// The arguments of a Windows command line, as the program got them, without
// the program's own name: what a restart of the same program passes on.
#pragma once

#include <string>
#include <string_view>

// The name ends, as CommandLineToArgvW has it, at the closing quote when
// the line starts with one, otherwise at the first space or tab; the spaces
// and tabs after it are dropped and the rest is kept as it is.
std::u16string ArgumentsAfterProgramName(std::u16string_view commandLine);
