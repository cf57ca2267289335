/*
 * Turns the name part of a query line into groups that must all hold, each a list of alternatives
 * of which one is enough. UsesQueryOperators first decides between a plain split at spaces and the
 * operator parse, which handles a regex line on its own and otherwise reads the units once,
 * keeping its state in a few flags. FinishTerm closes one alternative and endGroup one word. A
 * parse that fails returns at once with error set, and the groups read before it stay in the
 * result.
 */
#include "search/query_language.h"

namespace {

bool IsOperatorUnit(char16_t c) { return c == u'|' || c == u'"' || c == u'\\'; }

// Ends the alternative being read: a negation with nothing after it is an
// error; an empty alternative (a||b, a trailing |) is dropped.
bool FinishTerm(QueryTerm& term, bool negationPending, bool quoted, QueryGroup& group, std::string& error) {
    if (term.text.empty() && !quoted) {
        if (negationPending) {
            error = "\"!\" needs a word after it";
            return false;
        }
        return true;
    }
    if (term.text.empty()) return true;  // "" holds nothing to look for
    term.negated = negationPending;
    term.matchesPath = term.text.find(u'\\') != std::u16string::npos;
    group.alternatives.push_back(std::move(term));
    // The text was moved from, so a fresh term is needed before the next alternative is read.
    term = QueryTerm();
    return true;
}

}  // namespace

bool UsesQueryOperators(std::u16string_view line) {
    size_t i = 0;
    while (i < line.size() && line[i] == u' ') ++i;
    if (line.substr(i).starts_with(kRegexPrefix)) return true;
    bool wordStart = true;
    for (const char16_t c : line) {
        if (IsOperatorUnit(c) || (c == u'!' && wordStart)) return true;
        // Only a "!" at the line's start or after a space counts here: "wow!" and "a!b" stay plain
        // words.
        wordStart = c == u' ';
    }
    return false;
}

QueryLine ParseQueryLine(std::u16string_view line) {
    QueryLine out;
    out.usesOperators = UsesQueryOperators(line);
    if (!out.usesOperators) {
        // Plain words, split as the plain search splits them.
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == u' ') ++i;
            const size_t start = i;
            while (i < line.size() && line[i] != u' ') ++i;
            if (i > start) out.groups.push_back(QueryGroup{{QueryTerm{std::u16string(line.substr(start, i - start))}}});
        }
        return out;
    }
    size_t skip = 0;
    while (skip < line.size() && line[skip] == u' ') ++skip;
    if (line.substr(skip).starts_with(kRegexPrefix)) {
        out.isRegex = true;
        // Spaces after the prefix, trailing ones included, belong to the expression.
        out.regex = std::u16string(line.substr(skip + kRegexPrefix.size()));
        if (out.regex.empty()) out.error = "regex: needs an expression after it";
        return out;
    }

    QueryGroup group;
    QueryTerm term;
    bool inQuotes = false;
    bool quoted = false;          // the alternative being read had quotes
    bool negationPending = false;
    bool atAlternativeStart = true;
    const auto endGroup = [&]() {
        if (!FinishTerm(term, negationPending, quoted, group, out.error)) return false;
        // A word whose alternatives were all dropped adds no group; a second space in a row ends
        // up here too.
        if (!group.alternatives.empty()) out.groups.push_back(std::move(group));
        group = QueryGroup();
        negationPending = quoted = false;
        atAlternativeStart = true;
        return true;
    };
    for (const char16_t c : line) {
        if (inQuotes) {
            if (c == u'"')
                inQuotes = false;
            else
                term.text += c;
            continue;
        }
        if (c == u'"') {
            // Quotes join with the units around them: foo" "bar is the one word "foo bar".
            inQuotes = quoted = true;
            atAlternativeStart = false;
        } else if (c == u' ') {
            if (!endGroup()) return out;
        } else if (c == u'|') {
            if (!FinishTerm(term, negationPending, quoted, group, out.error)) return out;
            negationPending = quoted = false;
            atAlternativeStart = true;
        } else if (c == u'!' && atAlternativeStart) {
            // Only the first "!" negates: !!a gives the text "!a" with negated set.
            negationPending = true;
            atAlternativeStart = false;
        } else {
            term.text += c;
            atAlternativeStart = false;
        }
    }
    // An unclosed quote runs to the end of the line, as the user typed it
    // so far: the list follows every keystroke.
    if (!endGroup()) return out;
    if (out.groups.empty()) out.error = "nothing to search for";
    return out;
}
