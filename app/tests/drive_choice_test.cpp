// The program's choice of drives: the volume map in LUMIDEX_VOLUMES when it
// is set, the machine's own drives otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/common/drive_choice.h"
#include "platform/tests/ntfs_fixtures.h"

namespace {

// GoogleTest runs TearDown even after a failed ASSERT or a skip, so a map set by one test does not
// reach the next.
class DriveChoiceTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("LUMIDEX_VOLUMES"); }
};

TEST_F(DriveChoiceTest, EnvironmentMapServesItsImages) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    setenv("LUMIDEX_VOLUMES", ("E=" + image + ",Env").c_str(), 1);
    // Starts with text in it to show that a successful choice clears the message.
    std::string error = "stale";
    const std::unique_ptr<DriveSource> drives = ChooseDriveSource(error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(drives->DriveType(u"E:\\"), kDriveFixed);
    char16_t label[32], fs[8];
    // An ASSERT, because the label buffer is uninitialized and must not be read if the call fails.
    ASSERT_TRUE(drives->VolumeInformation(u"E:\\", label, 32, fs, 8));
    EXPECT_EQ(std::u16string(label), u"Env");
}

TEST_F(DriveChoiceTest, NoMapMeansTheMachinesDrives) {
    // Unset and empty must behave alike. The cast gives both list items one type, without which
    // the loop would not compile.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value == nullptr)
            unsetenv("LUMIDEX_VOLUMES");
        else
            setenv("LUMIDEX_VOLUMES", value, 1);
        std::string error;
        const std::unique_ptr<DriveSource> drives = ChooseDriveSource(error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(drives->DriveType(u"E:\\"), kDriveNoRootDir);  // no drive letters outside Windows
    }
}

TEST_F(DriveChoiceTest, BadEntryIsNamedAndTheEntriesBeforeItStay) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    // The second entry has "x" where "=" belongs, so it fails after E: was already accepted.
    setenv("LUMIDEX_VOLUMES", ("E=" + image + ";Fx" + image).c_str(), 1);
    std::string error;
    const std::unique_ptr<DriveSource> drives = ChooseDriveSource(error);
    EXPECT_EQ(error.rfind("LUMIDEX_VOLUMES: ", 0), 0u) << error;
    EXPECT_NE(error.find("LETTER=IMAGE"), std::string::npos) << error;
    EXPECT_EQ(drives->DriveType(u"E:\\"), kDriveFixed);
    // The bad entry adds no drive: F: answers like a letter that was never mapped.
    EXPECT_EQ(drives->DriveType(u"F:\\"), kDriveNoRootDir);
}

}  // namespace
