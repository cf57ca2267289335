/*
 * Splits a raw argument line into a CommandLineRequest. ParseCommandLine settles the empty line
 * and the refresh switch first, then moves a pointer past request number, page, quoted directory
 * and search text, cutting fields at the blanks and quotes that Find locates. ParseLeadingInteger
 * turns the first two fields into numbers.
 */
#include "app/common/command_line.h"

#include <cstring>
#include <limits>

namespace {

bool IsCrtSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* Find(const char* begin, const char* end, char wanted) {
    for (const char* p = begin; p < end; ++p)
        if (*p == wanted) return p;
    return nullptr;
}

}  // namespace

int32_t ParseLeadingInteger(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && IsCrtSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t value = 0;
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // With limit 2147483647, 99999999999 is clamped at its tenth digit and again at the
        // eleventh, so value stays near 21 billion at most and cannot overflow int64_t.
        if (value > limit) value = limit;  // keep consuming digits, stay clamped
    }
    return static_cast<int32_t>(negative ? -value : value);
}

CommandLineRequest ParseCommandLine(const char* line) {
    CommandLineRequest request;
    const char* begin = line ? line : "";
    const char* end = begin + std::strlen(begin);
    if (begin == end) return request;  // interactive

    if (std::strcmp(begin, "/fldb") == 0) {
        request.mode = StartMode::RefreshIndex;
        return request;
    }

    // Quit holds unless search text turns up below: "7" and "7 " both keep it.
    request.mode = StartMode::Quit;
    const char* firstBlank = Find(begin, end, ' ');
    if (!firstBlank) return request;
    request.requestNumber = ParseLeadingInteger(begin, firstBlank);

    const char* rest = firstBlank + 1;
    if (const char* secondBlank = Find(rest, end, ' ')) {
        request.pageNumber = ParseLeadingInteger(rest, secondBlank);
        rest = secondBlank + 1;
    }

    const char* text = rest;
    if (const char* open = Find(rest, end, '\'')) {
        const char* close = Find(open + 1, end, '\'');
        if (close) {
            // A directory of fewer than two bytes is dropped, but the search text after it still
            // counts.
            if (close - open - 1 >= 2) request.directory.assign(open + 1, close);
            // For 1 0 'C:\Docs' txt this passes the closing quote and the blank, leaving txt.
            text = close + 2;
        } else {
            text = open + 2;
        }
        // The quote and one separator are skipped; a quote at the very end
        // leaves nothing, never a read past the terminator.
        if (text > end) text = end;
    }
    request.searchText.assign(text, end);
    if (!request.searchText.empty()) request.mode = StartMode::CompanionRequest;
    return request;
}
