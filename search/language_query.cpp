/*
 * Turns a parsed search line into a compiled query, then judges one object's texts against it. A
 * line becomes either one regular expression or a list of groups: an object must pass every group,
 * and one passing alternative is enough for a group. Evaluation reads only the compiled query and
 * the texts handed in, so when case is ignored the caller must have folded the base name and path
 * the same way as the words.
 */
#include "search/language_query.h"

#include "search/matchers.h"
#include "search/pinyin_match.h"
#include "search/pinyin_table.h"

namespace {

// One word, spaces and all, as the plain compile would store it alone.
bool CompileTerm(const QueryTerm& source, bool caseSensitive, bool pinyin, LanguageTerm& term) {
    term.negated = source.negated;
    term.matchesPath = source.matchesPath;
    term.word = source.text;
    term.pinyin = pinyin && !source.matchesPath && IsPinyinWord(source.text);
    std::u16string text = source.text;
    if (!caseSensitive) FoldAsciiLetters(text);
    int kind = 0;
    int stars = 0;
    for (const char16_t c : text) {
        if (c == u'?') kind |= kWordHasQuestion;
        if (c == u'*') {
            kind |= kWordHasStar;
            ++stars;
        }
        if (c >= 128) term.pattern.asciiOnly = 0;
    }
    // Also true for empty text, as 0 equals 0. "**" has 2 stars in 2 units and stops here with its
    // pattern left empty, so matchesAll must be asked before the pattern; "a*" has 1 in 2 and goes
    // on to AddWord.
    if (stars == static_cast<int>(text.size())) {
        term.matchesAll = true;
        return true;
    }
    return AddWord(term.pattern, kind, static_cast<int>(text.size()), text.data(), stars);
}

bool PatternMatches(const SearchPattern& p, std::u16string_view text) {
    const char16_t* name = text.data();
    const int n = static_cast<int>(text.size());
    if (p.fixedWord) return PassesFixedWordTests(p, name, n);
    if (p.starWords) return PassesStarTests(p, name, n);
    if (p.wildWords) return PassesWildTests(p, name, n);
    if (p.plainWords) return PassesPlainTests(p, name, n);
    return false;
}

Verdict TermVerdict(const LanguageTerm& term, const NameForms& forms) {
    bool passes = false;
    if (term.matchesAll) {
        passes = true;
    } else if (term.matchesPath) {
        // Ready verdicts take precedence over a path text. With neither, Unknown is returned
        // before the negation is applied, since an undecided word stays undecided when negated.
        if (forms.pathVerdicts)
            passes = forms.pathVerdicts[term.pathIndex] != 0;
        else if (!forms.path)
            return Verdict::Unknown;
        else
            passes = PatternMatches(term.pattern, *forms.path);
    } else {
        passes = PatternMatches(term.pattern, forms.base) ||
                 (term.pinyin && forms.mayHoldIdeographs && PinyinSpells(forms.base, term.word, EmbeddedPinyinTable()));
    }
    // A negated word that is found gives true != true, so No; one that is not found gives Yes.
    return passes != term.negated ? Verdict::Yes : Verdict::No;
}

}  // namespace

// Only A..Z change, so the length stays the same and a letter such as É keeps its case.
void FoldAsciiLetters(std::u16string& text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
}

std::shared_ptr<const LanguageQuery> CompileLanguage(const QueryLine& line, bool caseSensitive, bool pinyin,
                                                     std::string& error) {
    if (!line.error.empty()) {
        error = line.error;
        return nullptr;
    }
    auto query = std::make_shared<LanguageQuery>();
    query->caseSensitive = caseSensitive;
    if (line.isRegex) {
        query->isRegex = true;
        query->regexText = line.regex;
        if (!query->regex.Compile(line.regex, caseSensitive)) {
            error = "invalid regular expression: " + query->regex.error();
            return nullptr;
        }
        return query;
    }
    for (const QueryGroup& source : line.groups) {
        LanguageGroup group;
        for (const QueryTerm& alternative : source.alternatives) {
            LanguageTerm term;
            // A word no name can match (too long to store) only drops out
            // of its group, or makes the group fail as a negation passes.
            if (!CompileTerm(alternative, caseSensitive, pinyin, term) && !term.negated) continue;
            // Numbered after the skip above, so a dropped word leaves no gap and the indexes run
            // from 0 to pathWords - 1.
            if (term.matchesPath) term.pathIndex = query->pathWords++;
            query->needsPath |= term.matchesPath;
            group.alternatives.push_back(std::move(term));
        }
        if (group.alternatives.empty()) {
            error = "a word is too long to match any name";
            return nullptr;
        }
        query->groups.push_back(std::move(group));
    }
    if (query->groups.empty()) {
        error = "nothing to search for";
        return nullptr;
    }
    return query;
}

Verdict EvaluateLanguage(const LanguageQuery& query, const NameForms& forms) {
    // A regex query has no groups, and the loop below would answer Yes for it.
    if (query.isRegex) return query.regex.Matches(forms.whole) ? Verdict::Yes : Verdict::No;
    Verdict all = Verdict::Yes;
    for (const LanguageGroup& group : query.groups) {
        Verdict any = Verdict::No;
        for (const LanguageTerm& term : group.alternatives) {
            const Verdict v = TermVerdict(term, forms);
            if (v == Verdict::Yes) {
                any = Verdict::Yes;
                break;
            }
            // Unknown does not end the group, because a later alternative may still say Yes.
            if (v == Verdict::Unknown) any = Verdict::Unknown;
        }
        if (any == Verdict::No) return Verdict::No;
        // The loop goes on after an Unknown group: if a later group says No, the answer is No
        // whatever the path holds.
        if (any == Verdict::Unknown) all = Verdict::Unknown;
    }
    return all;
}
