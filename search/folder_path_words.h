// FolderPathWords: the path words of a query that are plain text (no "?"
// nor "*"), tested without building each record's full path. Every
// folder's path is read once per search, and for each word the folder
// keeps how far that path has gone into it (the longest end of the path
// that begins the word, or "found"); a record then reads only its own
// whole name from its folder's state on. Walking each record's folders up
// to the root instead would touch a record per level, scattered in memory.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/records.h"
#include "search/language_query.h"

class FolderPathWords {
public:
    // Takes the query's path words; false when one holds a wildcard (the
    // full path must then be built) or there are none.
    bool Take(const LanguageQuery& query);

    // Reads every folder of DirList; the caller holds DirList's lock, and
    // the folders stay as they are until the pass ends.
    void ReadFolders();

    // For the record in `folder` (null for none) whose whole name,
    // folded as the words are, is `whole`: verdicts[i] is whether the full
    // path holds word i (the query's pathIndex order).
    void Verdicts(const DirRecord* folder, std::u16string_view whole, uint8_t* verdicts) const;

    int WordCount() const { return static_cast<int>(words_.size()); }

private:
    struct Word {
        std::u16string text;
        std::vector<int32_t> fallback;  // the prefix function of text
    };
    static constexpr int32_t kFound = -1;

    int32_t Advance(const Word& word, int32_t state, std::u16string_view text) const;
    void ReadFolder(const DirRecord* folder);

    bool caseSensitive_ = false;
    std::vector<Word> words_;
    // A folder's states sit at words_.size() * its number in states_.
    std::unordered_map<const DirRecord*, uint32_t> folderAt_;
    std::vector<int32_t> states_;
};
