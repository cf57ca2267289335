// The version's two spellings, the text and the resource's numbers, agree.
#include <gtest/gtest.h>

#include <string>

#include "app/common/version.h"

namespace {

TEST(Version, TextAndNumbersAgree) {
    const std::string numbers = std::to_string(LUMIDEX_VERSION_MAJOR) + "." + std::to_string(LUMIDEX_VERSION_MINOR) +
                                "." + std::to_string(LUMIDEX_VERSION_PATCH);
    EXPECT_EQ(numbers, LUMIDEX_VERSION);
}

}  // namespace
