// StraightTest: the straightforward test of a language query: every
// record's texts (search/language_query.h) decoded and built, and the
// compiled line decides. The language matcher's fast test falls back on it
// for what the stored bytes cannot decide, and the tests hold the fast one
// to its answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/text_encoding.h"
#include "search/folder_path_words.h"
#include "search/language_query.h"
#include "search/matchers.h"

// Folder paths kept per thread: building one walks every level up to the
// root, and the records of a folder share it.
inline constexpr int kCachedFolderBits = 13;
inline constexpr size_t kCachedFolders = size_t{1} << kCachedFolderBits;

struct CachedFolder {
    const DirRecord* folder = nullptr;
    std::u16string path;
};

// One per thread: the decode and path buffers are reused for every record.
// pathWords null: the full path is built for a path word.
class StraightTest : public RecordTest {
public:
    StraightTest(const LanguageQuery& query, const FolderPathWords* pathWords)
        : query_(query), pathWords_(pathWords), wantsWhole_(query.needsPath) {
        if (pathWords_) verdicts_.resize(static_cast<size_t>(pathWords_->WordCount()));
    }

    void TestDirs(DirRecord* const* records, uint32_t n, uint8_t* passed) override {
        for (uint32_t k = 0; k < n; ++k) passed[k] = Passes(*records[k]);
    }
    void TestFiles(FileRecord* const* records, uint32_t n, uint8_t* passed) override {
        for (uint32_t k = 0; k < n; ++k) passed[k] = Passes(*records[k]);
    }

    bool Passes(const DirRecord& record) {
        if (query_.isRegex) return RegexPasses(record.NameBytes(), record.NameLength(), record.IsNonAscii(), -1);
        Decode(record.NameBytes(), record.NameLength(), !query_.caseSensitive);
        if (wantsWhole_) whole_ = name_;
        return Decide(record.Parent());
    }

    bool Passes(const FileRecord& record) {
        const int code = record.ExtensionWidthCode();
        const int32_t extension = code != 0 ? ReadExtensionId(record.NameEnd(), code) : -1;
        if (query_.isRegex) return RegexPasses(record.NameBytes(), record.NameLength(), record.IsNonAscii(), extension);
        Decode(record.NameBytes(), record.NameLength(), !query_.caseSensitive);
        if (wantsWhole_) {
            whole_ = name_;
            if (extension >= 0) {
                whole_ += u'.';
                whole_ += ExtensionText(extension);
            }
        }
        return Decide(record.Parent());
    }

    // The expression against a whole name in UTF-8.
    bool RegexMatchesUtf8(std::string_view whole) const { return query_.regex.MatchesUtf8(whole); }

private:
    // RE2 reads UTF-8: an ASCII name's stored bytes are that already, and
    // each extension is converted once per thread. extension -1: none.
    bool RegexPasses(const uint8_t* bytes, int length, bool nonAscii, int32_t extension) {
        // A record whose flag is wrong (a damaged index) has marker bytes:
        // the byte check sends it to the decoder.
        uint8_t high = 0;
        if (!nonAscii)
            for (int i = 0; i < length; ++i) high |= bytes[i];
        if (nonAscii || (high & 0x80)) {
            Decode(bytes, length, false);
            utf8_ = Utf16ToUtf8(name_);
        } else {
            utf8_.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        if (extension >= 0) {
            utf8_ += '.';
            utf8_ += ExtensionUtf8(extension);
        }
        return query_.regex.MatchesUtf8(utf8_);
    }

    const std::string& ExtensionUtf8(int32_t id) {
        if (static_cast<size_t>(id) >= extensionsUtf8_.size()) extensionsUtf8_.resize(static_cast<size_t>(id) + 1);
        Utf8Text& text = extensionsUtf8_[static_cast<size_t>(id)];
        if (!text.known) {
            text.text = Utf16ToUtf8(ExtensionText(id));
            text.known = true;
        }
        return text.text;
    }

    // Words are compiled folded when case does not matter, and so is every
    // text they read (the folder path and extensions included).
    void Decode(const uint8_t* bytes, int length, bool fold) {
        name_.resize(static_cast<size_t>(length) + 1);
        const int units = fold ? DecodeCompactNameFolded(name_.data(), bytes, length)
                               : DecodeCompactName(name_.data(), bytes, length);
        name_.resize(static_cast<size_t>(units));
        // Only a unit of 0x80 or more takes more than one stored byte.
        nonAscii_ = units < length;
    }

    // Texts never move while the index lives, so each thread asks the
    // table (and takes its lock) once per extension.
    const char16_t* ExtensionText(int32_t id) {
        if (id < 0) return u"";
        if (static_cast<size_t>(id) >= extensions_.size()) extensions_.resize(static_cast<size_t>(id) + 1, nullptr);
        const char16_t*& text = extensions_[static_cast<size_t>(id)];
        if (!text) text = ExtensionTable.TextOf(id);
        return text;
    }

    // The folder's path as BuildDirectoryPath writes it ("C:\\Windows\\"),
    // folded when case does not matter, from a small cache of one slot per
    // hash of the folder: no allocation once the slots have grown.
    const std::u16string& FolderPath(const DirRecord* folder) {
        if (folders_.empty()) folders_.resize(kCachedFolders);
        const size_t slot = (reinterpret_cast<uintptr_t>(folder) >> 3) * 0x9E3779B97F4A7C15ull >> (64 - kCachedFolderBits);
        CachedFolder& cached = folders_[slot];
        if (cached.folder == folder) return cached.path;
        if (buffer_.empty()) buffer_.resize(kMaxPathUnits);
        const int units = BuildDirectoryPath(buffer_.data(), kMaxPathUnits, folder);
        cached.folder = folder;
        cached.path.assign(buffer_.data(), static_cast<size_t>(units));
        if (!query_.caseSensitive) FoldAscii(cached.path, 0);
        return cached.path;
    }

    static void FoldAscii(std::u16string& text, size_t from) {
        for (size_t i = from; i < text.size(); ++i)
            if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<char16_t>(text[i] + 32);
    }

    // name_ (and whole_ when wanted) hold the record's texts; parent is its
    // folder.
    bool Decide(const DirRecord* parent) {
        NameForms forms;
        forms.whole = whole_;
        forms.base = name_;
        forms.mayHoldIdeographs = nonAscii_;
        std::u16string_view pathView;
        if (pathWords_) {
            pathWords_->Verdicts(parent, whole_, verdicts_.data());
            forms.pathVerdicts = verdicts_.data();
        } else if (query_.needsPath) {
            path_ = parent ? FolderPath(parent) : std::u16string();
            const size_t folderUnits = path_.size();
            path_ += whole_;
            if (!query_.caseSensitive) FoldAscii(path_, folderUnits);
            pathView = path_;
            forms.path = &pathView;
        }
        return EvaluateLanguage(query_, forms) == Verdict::Yes;
    }

    const LanguageQuery& query_;
    const FolderPathWords* pathWords_;  // null: the full path is built
    const bool wantsWhole_;
    std::vector<uint8_t> verdicts_;
    std::u16string name_;
    std::u16string whole_;
    std::u16string path_;
    std::vector<const char16_t*> extensions_;
    struct Utf8Text {
        bool known = false;
        std::string text;
    };
    std::vector<Utf8Text> extensionsUtf8_;
    std::string utf8_;
    bool nonAscii_ = false;
    std::vector<char16_t> buffer_;
    std::vector<CachedFolder> folders_;
};
