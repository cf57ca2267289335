// An image without a change journal, indexed once, then written through
// ntfs-3g: the next `lumidex search` finds what was added, and says on
// stderr that the saved index was rescanned and why; an unchanged image
// keeps its saved index.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/tests/ntfs_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ntfs_fixtures::Quote;
using ntfs_fixtures::RunShell;

struct Outcome {
    std::string out, err;
    int status = -1;
};

class CliStaleImage : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test: the tests may run at once.
        dir_ = std::string(LUMIDEX_BINARY_DIR) + "/cli-stale-image-test/" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    Outcome Lumidex(const std::string& arguments) {
        Outcome o;
        const std::string err = dir_ + "/stderr";
        o.out = RunShell("export XDG_CACHE_HOME=" + Quote(dir_ + "/cache") + "; " LUMIDEX_BINARY_DIR "/app/lumidex " +
                             arguments + " 2>" + Quote(err),
                         o.status);
        std::ifstream in(err);
        o.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return o;
    }
    std::string dir_;
};

TEST_F(CliStaleImage, AFileAddedAfterTheIndexIsFoundAndTheRescanIsTold) {
    NTFS_FIXTURE_OR_SKIP(base, "tree", "tree.img");
    const std::string image = dir_ + "/tree.img";
    int status = 0;
    RunShell("cp --sparse=always " + Quote(base) + " " + Quote(image), status);
    ASSERT_EQ(status, 0);

    Outcome o = Lumidex("index --volume C=" + Quote(image));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("lumidex index: no usable index in " + dir_ + "/cache/lumidex (no index file)"),
              std::string::npos)
        << o.err;
    o = Lumidex("search late-arrival");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(": current; C: caught up 0 journal records"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("rescanned"), std::string::npos) << o.err;

    const std::string added = ntfs_fixtures::WithImageMounted(image, "echo late > \"$mnt/Documents/late-arrival.txt\"", status);
    if (status == 77) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_EQ(status, 0) << added;

    o = Lumidex("search late-arrival");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "C:\\Documents\\late-arrival.txt\n");
    EXPECT_EQ(o.err.rfind("lumidex search: rescanned because C: changed since the save", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("; saved "), std::string::npos) << o.err;

    // The rescan was saved: the next search loads it as current.
    o = Lumidex("search late-arrival");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "C:\\Documents\\late-arrival.txt\n");
    EXPECT_EQ(o.err.find("rescanned"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(": current; C: caught up 0"), std::string::npos) << o.err;
}

TEST_F(CliStaleImage, IndexTellsWhenItReusesItsSave) {
    NTFS_FIXTURE_OR_SKIP(base, "tree", "tree.img");
    const std::string image = dir_ + "/tree.img";
    int status = 0;
    RunShell("cp --sparse=always " + Quote(base) + " " + Quote(image), status);
    ASSERT_EQ(status, 0);
    const std::string db = " --db " + Quote(dir_ + "/db");
    ASSERT_EQ(Lumidex("index --volume C=" + Quote(image) + db).status, 0);
    const fs::file_time_type saved = fs::last_write_time(dir_ + "/db/ntfslx.db");
    Outcome o = Lumidex("index --volume C=" + Quote(image) + db);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find(": current; C: caught up 0 journal records"), std::string::npos) << o.err;
    EXPECT_EQ(fs::last_write_time(dir_ + "/db/ntfslx.db"), saved);  // nothing changed: nothing written

    // Made with another volume list, the saved index is stale for this one.
    RunShell("cp --sparse=always " + Quote(base) + " " + Quote(dir_ + "/other.img"), status);
    o = Lumidex("index --volume D=" + Quote(dir_ + "/other.img") + db);
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("rescanned because C: was indexed at the save but is not given now"), std::string::npos)
        << o.err;
    o = Lumidex("search" + db + " --folders documents");
    EXPECT_EQ(o.out, "D:\\Documents\n");

    // A saved volume that cannot be opened any more: the index is searched
    // as saved, and stderr says it was not checked.
    fs::remove(dir_ + "/other.img");
    o = Lumidex("search" + db + " --folders documents");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "D:\\Documents\n");
    EXPECT_NE(o.err.find("as it is (not checked against its volumes: no such file: " + dir_ + "/other.img)"),
              std::string::npos)
        << o.err;
}

}  // namespace
