#include "search/language_matcher.h"

#include <cstdint>
#include <vector>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/records.h"

namespace {

// Folder paths kept per thread: building one walks every level up to the
// root, and the records of a folder share it.
constexpr int kCachedFolderBits = 13;
constexpr size_t kCachedFolders = size_t{1} << kCachedFolderBits;

struct CachedFolder {
    const DirRecord* folder = nullptr;
    std::u16string path;
};

// One per thread: the decode and path buffers are reused for every record.
class LanguageTest : public RecordTest {
public:
    explicit LanguageTest(const LanguageQuery& query)
        : query_(query), wantsWhole_(query.isRegex || query.needsPath) {}

    bool Passes(const DirRecord& record) override {
        Decode(record.NameBytes(), record.NameLength());
        if (wantsWhole_) whole_ = name_;
        return Decide(record.Parent());
    }

    bool Passes(const FileRecord& record) override {
        Decode(record.NameBytes(), record.NameLength());
        if (wantsWhole_) {
            whole_ = name_;
            if (const int code = record.ExtensionWidthCode(); code != 0) {
                whole_ += u'.';
                whole_ += ExtensionText(ReadExtensionId(record.NameEnd(), code));
            }
        }
        return Decide(record.Parent());
    }

private:
    void Decode(const uint8_t* bytes, int length) {
        name_.resize(static_cast<size_t>(length) + 1);
        name_.resize(static_cast<size_t>(DecodeCompactName(name_.data(), bytes, length)));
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
        if (query_.isRegex) return EvaluateLanguage(query_, forms) == Verdict::Yes;
        if (!query_.caseSensitive) FoldAsciiLetters(name_);
        forms.base = name_;
        std::u16string_view pathView;
        if (query_.needsPath) {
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
    const bool wantsWhole_;
    std::u16string name_;
    std::u16string whole_;
    std::u16string path_;
    std::vector<const char16_t*> extensions_;
    std::vector<char16_t> buffer_;
    std::vector<CachedFolder> folders_;
};

std::unique_ptr<RecordTest> MakeLanguageTest(const void* context) {
    return std::make_unique<LanguageTest>(*static_cast<const LanguageQuery*>(context));
}

}  // namespace

void LanguageMatcher(const MatchOptions& options, const LanguageQuery& query) {
    RecordMatcher(options, MakeLanguageTest, &query);
}
