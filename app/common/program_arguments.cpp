/*
 * Cuts the program name and the blanks after it off a command line; an opening quote that is never
 * closed leaves no arguments.
 */
#include "app/common/program_arguments.h"

std::u16string ArgumentsAfterProgramName(std::u16string_view line) {
    size_t at = 0;
    if (!line.empty() && line[0] == u'"') {
        at = line.find(u'"', 1);
        at = at == std::u16string_view::npos ? line.size() : at + 1;
    } else {
        while (at < line.size() && line[at] != u' ' && line[at] != u'\t') ++at;
    }
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) ++at;
    return std::u16string(line.substr(at));
}
