#include "search/shown_query.h"

#include <algorithm>
#include <utility>

#include "index/compact_name.h"
#include "index/split_extension.h"
#include "search/matchers.h"

namespace {

bool LanguageMayShow(const LanguageQuery& query, bool isDir, const char16_t* name, int length) {
    const std::u16string whole(name, static_cast<size_t>(length));
    std::u16string folded = whole;
    if (!query.caseSensitive) FoldAsciiLetters(folded);
    NameForms forms;
    forms.whole = whole;
    forms.base = folded;
    if (EvaluateLanguage(query, forms) != Verdict::No) return true;
    if (isDir) return false;
    const NameSplit split = SplitExtension(name, length);
    if (!split.hasExtension) return false;
    forms.base = std::u16string_view(folded).substr(0, static_cast<size_t>(split.baseUnits));
    return EvaluateLanguage(query, forms) != Verdict::No;
}

}  // namespace

void ShownQuery::Publish(const Query& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_ = query.options;
    CopyPattern(pattern_, query.pattern);
    language_ = query.CanMatch() ? query.language : nullptr;
    published_ = true;
}

bool ShownQuery::MayShow(bool isDir, const char16_t* name, int length) const {
    // No name the index can hold is longer; the copy stays on the stack, so
    // a journal thread holding IndexLock never waits for memory here.
    if (!name || length <= 0 || length > kMaxNameUnits) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!published_ || (isDir ? !options_.searchFolders : !options_.searchFiles)) return false;
    if (language_) return LanguageMayShow(*language_, isDir, name, length);
    // MatchName folds its argument in place.
    char16_t copy[kMaxNameUnits];
    std::copy(name, name + length, copy);
    if (MatchName(pattern_, options_.caseSensitive, copy, length)) return true;
    if (isDir) return false;
    // Files are searched by their base name: a query anchored at the end
    // ("*port", "rep???") would otherwise never see "report.doc".
    const NameSplit split = SplitExtension(name, length);
    if (!split.hasExtension) return false;
    std::copy(name, name + split.baseUnits, copy);
    return MatchName(pattern_, options_.caseSensitive, copy, split.baseUnits);
}

void ShownQuery::RequestRefresh() {
    due_ = true;
    std::function<void()> notify;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notify = notifier_;
    }
    if (notify) notify();
}

bool ShownQuery::TakeRefresh() { return due_.exchange(false); }

void ShownQuery::SetNotifier(std::function<void()> notifier) {
    std::lock_guard<std::mutex> lock(mutex_);
    notifier_ = std::move(notifier);
}
