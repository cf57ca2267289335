// The companion's search text, read the same way by both export modes: words
// separated by blanks, each naming one extension. A leading "*." or "." of a
// word is dropped ("*.mp3" names mp3), and letter case of A..Z does not count
// (the extension table folds them). A text whose first word holds only stars
// and dots ("*", "**", "*.*") asks for every file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CompanionText {
    bool everyFile = false;
    std::vector<std::u16string> extensions;  // folded, without duplicates
};

CompanionText ParseCompanionText(std::u16string_view text);

// The text as the result mode's search takes it: "*" for every file, else
// the extension words separated by blanks.
std::u16string ResultModeQuery(const CompanionText& text);

// Whether a file of this name belongs to the directory mode's results: every
// file, or its extension (the split the index makes) is one of the words.
bool DirectoryModeMatches(std::u16string_view name, const CompanionText& text);
