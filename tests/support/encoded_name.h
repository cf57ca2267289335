// A name in the index's compact encoding (index/compact_name.h), as the
// scan stores it in a record. Header-only, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/compact_name.h"

namespace test_support {

inline std::vector<uint8_t> Encode(const std::u16string& text) {
    std::vector<uint8_t> out(3 * text.size() + 1);  // room for 3 bytes a unit
    out.resize(static_cast<size_t>(EncodeCompactName(out.data(), text.data(), static_cast<int>(text.size()))));
    return out;
}

}  // namespace test_support
