// The command line decides the mode: empty starts the window, exactly
// "/fldb" refreshes the index files, anything else is a companion request
// "<request> [<page>] ['<directory>'] <search text>". The line is the ANSI
// text without the program name; blanks and quotes are single bytes in
// every code page the program meets (GBK trail bytes are 0x40 and up), so
// it is parsed byte by byte and converted to UTF-16 only afterwards.
#pragma once

#include <cstdint>
#include <string>

enum class StartMode {
    Interactive,       // empty line: the window
    RefreshIndex,      // "/fldb": load or rebuild, save, quit
    CompanionRequest,  // a page of results for the companion program
    Quit,              // a line that asks for nothing: end at once with 0
};

struct CommandLineRequest {
    StartMode mode = StartMode::Interactive;
    int32_t requestNumber = 0;
    int32_t pageNumber = 0;
    std::string directory;   // ANSI bytes between the quotes; empty for none
    std::string searchText;  // ANSI bytes; never empty in CompanionRequest
};

CommandLineRequest ParseCommandLine(const char* line);

// The C runtime's atoi rule: leading white space, an optional sign, the
// leading digits; no digits give 0. Values beyond 32 bits are clamped
// rather than left undefined.
int32_t ParseLeadingInteger(const char* begin, const char* end);
