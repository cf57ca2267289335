#include "search/language_matcher.h"

#include <algorithm>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/records.h"

namespace {

// One per thread: the decode and path buffers are reused for every record.
class LanguageTest : public RecordTest {
public:
    explicit LanguageTest(const LanguageQuery& query) : query_(query) {}

    bool Passes(const DirRecord& record) override {
        Decode(record.NameBytes(), record.NameLength());
        whole_ = name_;
        return Decide(record.Parent());
    }

    bool Passes(const FileRecord& record) override {
        Decode(record.NameBytes(), record.NameLength());
        whole_ = name_;
        if (const int code = record.ExtensionWidthCode(); code != 0) {
            whole_ += u'.';
            whole_ += ExtensionTable.TextOf(ReadExtensionId(record.NameEnd(), code));
        }
        return Decide(record.Parent());
    }

private:
    void Decode(const uint8_t* bytes, int length) {
        name_.resize(static_cast<size_t>(length) + 1);
        name_.resize(static_cast<size_t>(DecodeCompactName(name_.data(), bytes, length)));
    }

    // name_ and whole_ hold the record's texts; parent is its folder.
    bool Decide(const DirRecord* parent) {
        NameForms forms;
        forms.whole = whole_;
        if (query_.isRegex) return EvaluateLanguage(query_, forms) == Verdict::Yes;
        if (!query_.caseSensitive) FoldAsciiLetters(name_);
        forms.base = name_;
        std::u16string_view pathView;
        if (query_.needsPath) {
            if (folder_.empty()) folder_.resize(kMaxPathUnits);
            const int units = parent ? BuildDirectoryPath(folder_.data(), kMaxPathUnits, parent) : 0;
            path_.assign(folder_.data(), static_cast<size_t>(units));
            path_ += whole_;
            if (!query_.caseSensitive) FoldAsciiLetters(path_);
            pathView = path_;
            forms.path = &pathView;
        }
        return EvaluateLanguage(query_, forms) == Verdict::Yes;
    }

    const LanguageQuery& query_;
    std::u16string name_;
    std::u16string whole_;
    std::u16string path_;
    std::vector<char16_t> folder_;
};

std::unique_ptr<RecordTest> MakeLanguageTest(const void* context) {
    return std::make_unique<LanguageTest>(*static_cast<const LanguageQuery*>(context));
}

}  // namespace

void LanguageMatcher(const MatchOptions& options, const LanguageQuery& query) {
    RecordMatcher(options, MakeLanguageTest, &query);
}
