// Index records carved from the process's pools, named and linked as the
// scan makes them. Header-only, for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "index/index_globals.h"
#include "index/records.h"
#include "tests/support/encoded_name.h"

namespace test_support {

// The name is encoded first because the record's size follows from its encoded byte count, not its
// UTF-16 length. The record's memory belongs to the global DirPool, not to the caller.
inline DirRecord* MakePoolDir(const std::u16string& name, const DirRecord* parent, uint32_t number, int volume) {
    const auto bytes = Encode(name);
    const int n = static_cast<int>(bytes.size());
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(n)));
    InitDirWithParent(d, volume, number, parent, bytes.data(), n,
                      IsNonAsciiEncoding(n, static_cast<int>(name.size())));
    return d;
}

// Pass the name without its extension: FileName (record_names.h) appends the dot and the text of
// extensionId itself.
inline FileRecord* MakePoolFile(const std::u16string& name, const DirRecord* parent, uint32_t number,
                                int32_t extensionId) {
    const auto bytes = Encode(name);
    const int n = static_cast<int>(bytes.size());
    // A negative id means no extension and gets width 0; tested before the cast, which would turn
    // -1 into 4294967295.
    const int width = extensionId < 0 ? 0 : ExtensionIdWidthFor(static_cast<uint32_t>(extensionId));
    auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(n, width, extensionId)));
    InitFileWithParent(f, number, parent, bytes.data(), n, IsNonAsciiEncoding(n, static_cast<int>(name.size())),
                       width, extensionId);
    return f;
}

}  // namespace test_support
