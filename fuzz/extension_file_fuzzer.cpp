// The extension file loader on arbitrary bytes. It must refuse or accept
// without a crash or a huge allocation, and whatever it accepts must be a
// sound table: every id found by its own text, saved and loaded again to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "index/extension_table.h"
#include "platform/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetErrorSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    CExtensionTable table;
    if (table.LoadBytes(data, size) != 0) {
        if (table.Count() != 0) std::abort();  // a refused file leaves the table empty
        return 0;
    }
    const uint32_t count = table.Count();
    for (uint32_t id = 0; id < count; ++id) {
        std::u16string text = table.TextOf(static_cast<int32_t>(id));
        if (table.Find(text.data(), static_cast<int>(text.size())) != static_cast<int32_t>(id)) std::abort();
        if (id > 0 && table.CompareIds(static_cast<int32_t>(id - 1), static_cast<int32_t>(id)) == 0) std::abort();
    }
    const std::string saved = table.Serialize();
    CExtensionTable again;
    if (again.LoadBytes(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()) != 0) std::abort();
    if (again.Serialize() != saved) std::abort();
    // The table goes on growing from what it loaded.
    std::u16string probe = u"fuzz", added = u"fuzz";
    const int32_t existing = table.Find(probe.data(), 4);
    const int32_t id = again.FindOrAdd(added.data(), 4);
    if (id != (existing >= 0 ? existing : static_cast<int32_t>(count))) std::abort();
    return 0;
}
