// RegexPrefilter: what a regular expression needs of a name before RE2 is
// worth running. RE2's FilteredRE2 reduces the expression to an AND-OR tree
// of literal strings ("atoms", lowercased) every match must hold; a name
// that lacks them is turned away without running the expression. A name
// that passes may still not match: RE2 decides.
//
// An expression that begins with "^" and literal units (and has no "|")
// also gives the prefix every matching name begins with: a name is tested
// against it before anything else.
//
// Only names of ASCII units are filtered (folding them is exact); the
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
    // turn a name away (no prefix, and no atoms or too many to tabulate).
    bool Build(std::u16string_view pattern, bool caseSensitive);

    // False only when no name whose lowered text is `lowered` (and, for the
    // prefix, whose text is `text`) can match.
    bool MayMatch(std::string_view text, std::string_view lowered) const;

    // The ASCII units a matching name begins with ("" for none); folded
    // (A..Z lowered) when prefixFolded(), so compare the name folded too.
    const std::string& Prefix() const { return prefix_; }
    bool PrefixFolded() const { return prefixFolded_; }
    // Whether text begins with the prefix.
    bool PrefixAgrees(std::string_view text) const;

    // The expression is exactly "^" prefix ".*" suffix "$" with literal
    // units only: on an ASCII text without a line break (which "." does
    // not take) EndsMatch is then RE2's answer. The suffix is folded as
    // the prefix is.
    bool EndsDecide() const { return endsDecide_; }
    const std::string& Suffix() const { return suffix_; }
    // The text begins with the prefix and, after it, ends with the suffix.
    bool EndsMatch(std::string_view text) const;

    // The atoms, lowercased; and whether a text holding the atoms of mask
    // (bit a for atoms()[a]) and no other may match.
    const std::vector<std::string>& Atoms() const { return atoms_; }
    bool PassesAtoms(size_t mask) const { return passes_.empty() || passes_[mask] != 0; }

private:
    static constexpr size_t kMaxAtoms = 10;
    std::string prefix_;
    bool prefixFolded_ = false;
    std::string suffix_;
    bool endsDecide_ = false;
    std::vector<std::string> atoms_;
    // passes_[mask]: the tree lets through a text holding the atoms of mask.
    std::vector<uint8_t> passes_;
};
