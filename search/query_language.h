// The query line's operators, beyond words separated by spaces. None of
// these characters can occur in a Windows file name, so giving them a
// meaning takes no name away:
//
//   a|b          either word; binds tighter than the space (foo a|b is foo
//                and (a or b))
//   "two words"  one word that holds the spaces; inside quotes | and ! are
//                plain units
//   !word        (at the start of a word or alternative) names that do not
//                satisfy the word
//   x\y          a word holding a backslash matches the full path (the
//                folder path and the name), not the name alone
//   regex:expr   (at the start of the line) the rest is a regular
//                expression over the whole name with its extension
//
// A line that uses none of them parses to usesOperators false, and the
// search treats it exactly as a plain line of words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct QueryTerm {
    std::u16string text;  // the word as one search word: wildcards keep their meaning
    bool negated = false;
    bool matchesPath = false;  // the text holds a backslash
};

// The alternatives of one word (a|b|c); one element for a word without |.
struct QueryGroup {
    std::vector<QueryTerm> alternatives;
};

struct QueryLine {
    bool usesOperators = false;
    bool isRegex = false;
    std::u16string regex;  // the expression after "regex:"
    std::vector<QueryGroup> groups;  // every group must be satisfied
    // Why the line cannot be searched, for the status bar; empty when it can.
    std::string error;
};

constexpr std::u16string_view kRegexPrefix = u"regex:";

// Parses the name part of a query line (what is left after the extension
// part is cut off).
QueryLine ParseQueryLine(std::u16string_view line);

// Whether the line uses any operator (so a plain line never pays for the
// parse beyond one pass over its units).
bool UsesQueryOperators(std::u16string_view line);
