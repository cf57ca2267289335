// ShownQuery: the query whose results the window shows, as the journal
// threads see it, and the note that a change may have made those results
// stale.
//
// The window publishes a copy of each query it compiles; a journal thread,
// which holds IndexLock while it applies changes, tests a changed name
// against that copy and, when it may be shown, asks for a refresh. Asking
// only sets a flag and calls the notifier, which must not block (the window
// posts itself a message); the window thread then takes the refresh and
// runs the search again. The copy and the notifier sit behind one leaf
// mutex, so no thread ever waits here for anything but a copy.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "search/query.h"
#include "search/search_pattern.h"

class ShownQuery {
public:
    // Window thread: the query it just compiled. Until the first one, no
    // name is shown.
    void Publish(const Query& query);

    // Any thread: whether a changed folder (isDir) or file of this name
    // may be among the shown results. A file is tested by its whole name
    // and by its name without extension. A line of the query language is
    // tested as the full pass tests it; a path word, whose folder the name
    // alone does not tell, counts as satisfied.
    bool MayShow(bool isDir, const char16_t* name, int length) const;

    // Any thread, without blocking: marks a refresh as due and calls the
    // notifier.
    void RequestRefresh();
    // Window thread: whether a refresh was due; clears it.
    bool TakeRefresh();
    bool RefreshDue() const { return due_.load(); }

    // Installed by the window: posts its refresh message (never sends).
    // Null: nothing is posted; TakeRefresh still reports the due refresh.
    void SetNotifier(std::function<void()> notifier);

private:
    mutable std::mutex mutex_;  // a leaf
    bool published_ = false;
    QueryOptions options_;
    SearchPattern pattern_;
    std::shared_ptr<const LanguageQuery> language_;  // shared, never changed
    std::function<void()> notifier_;
    std::atomic<bool> due_{false};
};
