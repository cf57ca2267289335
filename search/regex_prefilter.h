// RegexPrefilter: what a regular expression needs of a name before RE2 is
// worth running. RE2's FilteredRE2 reduces the expression to an AND-OR tree
// of literal strings ("atoms", lowercased) every match must hold; a name
// that lacks them is turned away without running the expression. A name
// that passes may still not match: RE2 decides.
//
// Only names of ASCII units are filtered (lowering them is exact); the
// tree's verdict for every set of atoms found is worked out once, so a name
// costs a search for each atom.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class RegexPrefilter {
public:
    // Reads the expression as NameRegex compiles it. False when it cannot
    // turn a name away (no atoms, or too many to tabulate).
    bool Build(std::u16string_view pattern, bool caseSensitive);

    // False only when no name whose lowered text is `lowered` can match.
    bool MayMatch(std::string_view lowered) const;

private:
    static constexpr size_t kMaxAtoms = 10;
    std::vector<std::string> atoms_;
    // passes_[mask]: the tree lets through a text holding the atoms of mask.
    std::vector<uint8_t> passes_;
};
