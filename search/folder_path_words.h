// FolderPathWords: the path words of a query that are plain text (no "?"
// nor "*"), tested without building each record's full path. Every
// folder's path is read once per search, and for each word the folder
// keeps how far that path has gone into it (the longest end of the path
// that begins the word, or "found"); a record then reads only its own
// whole name from its folder's state on.
//
// A folder path ends with a backslash, so its state is 0 unless the path
// holds the word or ends with a part of it that ends with a backslash
// ("system32\" of "system32\drivers"): few folders. Only those are kept,
// in a small table a record's folder is looked up in; a record in any other
// folder holds a path word only when its own whole name holds a backslash.
//
// Nor is every folder's path read: from state 0 a name without a backslash
// leaves a state other than 0 only when it ends with the part of a word
// before the word's first backslash ("system32"). Only the folders with
// such a folder among them and their ancestors are read in full.
#pragma once

#include <cstdint>
#include <string_view>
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

    // The states of the words (pathIndex order) after `folder`'s path, or
    // null when every one is 0 (or folder is null).
    const int32_t* StatesOf(const DirRecord* folder) const;
    // The same by the folder's pool handle (a record's parent field).
    const int32_t* StatesOfHandle(uint32_t handle) const;
    // StatesOfHandle, first asking a small bit table of the kept handles'
    // hashes: most records' folders are not kept, and one bit turns them
    // away without probing the table.
    const int32_t* QuickStatesOfHandle(uint32_t handle) const {
        if (handleBits_.empty()) return nullptr;
        const uint32_t bit = HandleBit(handle);
        if (!((handleBits_[bit >> 6] >> (bit & 63)) & 1)) return nullptr;
        return StatesOfHandle(handle);
    }

    // What a folder's state tells a whole name without a backslash: the
    // path holds word w (kHolds), or its end begins it and the name must
    // begin with Tail(w) (kEndsHead), or no such name holds it (kNone).
    enum Mark { kNone, kEndsHead, kHolds };
    Mark MarkOf(int w, const int32_t* states) const;
    int WordLength(int w) const { return static_cast<int>(words_[static_cast<size_t>(w)].text.size()); }
    // The word after its last backslash, folded as the words are.
    const std::u16string& Tail(int w) const { return words_[static_cast<size_t>(w)].tail; }

    // Whether the full path of a record holds word w: its folder's states
    // (null for all 0) and its whole name, folded as the words are.
    bool Holds(int w, const int32_t* states, std::u16string_view whole) const;

    // For the record in `folder` (null for none) whose whole name is
    // `whole`: verdicts[i] = Holds(i, ...), for every word.
    void Verdicts(const DirRecord* folder, std::u16string_view whole, uint8_t* verdicts) const;

    int WordCount() const { return static_cast<int>(words_.size()); }

private:
    struct Word {
        std::u16string text;
        std::vector<int32_t> fallback;  // the prefix function of text
        std::u16string head;            // text before its first backslash
        std::u16string tail;            // text after its last backslash
        int32_t headLength = 0;         // the units up to its last backslash, that one included
    };
    static constexpr int32_t kFound = -1;

    // An open-addressed table from folder to the place of its states.
    struct FolderTable {
        std::vector<const DirRecord*> keys;  // null: an empty slot
        std::vector<uint32_t> places;
        size_t mask = 0;
        void Reset(size_t entries);
        size_t SlotOf(const DirRecord* folder) const;
        size_t HomeOf(const DirRecord* folder) const;  // where SlotOf's probe begins
    };

    // Per folder met, how many levels up its nearest starting folder lies
    // (the folder itself: 0), or kNoStart.
    static constexpr uint32_t kNoStart = UINT32_MAX;
    struct DistanceTable : FolderTable {
        size_t used = 0;
    };
    uint32_t StartDistance(const DirRecord* folder, DistanceTable& distances);

    int32_t Advance(const Word& word, int32_t state, std::u16string_view text) const;
    void ReadFolder(const DirRecord* folder);
    // Whether the folder's name, read from state 0, leaves some word in a
    // state other than 0.
    bool NameStartsAWord(const DirRecord* folder);

    bool caseSensitive_ = false;
    std::vector<Word> words_;
    // While reading: every folder met, its states at words_.size() * place.
    FolderTable all_;
    std::vector<int32_t> states_;
    std::vector<const DirRecord*> missing_;
    std::vector<const DirRecord*> chain_;
    std::vector<uint8_t> chainStarts_;
    std::vector<int32_t> state_;
    std::u16string name_;
    // What records look up: the folders with a state other than 0.
    FolderTable kept_;
    std::vector<int32_t> keptStates_;
    // The same folders by pool handle.
    std::vector<uint32_t> handleKeys_;  // kNoPoolHandle: an empty slot
    std::vector<uint32_t> handlePlaces_;
    size_t handleMask_ = 0;
    // One bit per hash of a kept handle (HandleBit): 2^handleBitShift bits,
    // about 32 per kept folder, so few other folders share a bit.
    int handleBitShift_ = 16;
    uint32_t HandleBit(uint32_t handle) const { return (handle * 0x9E3779B1u) >> (32 - handleBitShift_); }
    std::vector<uint64_t> handleBits_;
};
