#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/common/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zuv_atomic_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

TEST_F(AtomicWrite, WritesBytesExactlyIncludingNul) {
    const std::string contents("a\0b\r\n", 5);
    const auto result = zuv::atomic_write_file((root_ / "f").string(), contents);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(read(root_ / "f"), contents);
}

TEST_F(AtomicWrite, EmptyContentsTruncateAnExistingFile) {
    std::ofstream(root_ / "f") << "old";
    ASSERT_TRUE(zuv::atomic_write_file((root_ / "f").string(), "").ok);
    EXPECT_EQ(fs::file_size(root_ / "f"), 0u);
}

TEST_F(AtomicWrite, FailuresNameTheStepAndLeaveNothing) {
    const auto missing = zuv::atomic_write_file((root_ / "no" / "f").string(), "x");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("create temporary file"), std::string::npos) << missing.error;

    const auto directory = zuv::atomic_write_file(root_.string(), "x");
    EXPECT_FALSE(directory.ok);
    EXPECT_NE(directory.error.find("Is a directory"), std::string::npos) << directory.error;

    EXPECT_EQ(zuv::atomic_write_file("", "x").error, "empty path");
    EXPECT_EQ(zuv::atomic_write_file(std::string("a\0b", 3), "x").error, "path holds a NUL byte");
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(AtomicWrite, RelativePathWithoutDirectoryWritesIntoTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const auto result = zuv::atomic_write_file("plain.txt", "text");
    fs::current_path(previous);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read(root_ / "plain.txt"), "text");
}

TEST_F(AtomicWrite, LongNamesStillFindATemporaryName) {
    const std::string name(250, 'n');
    const auto result = zuv::atomic_write_file((root_ / name).string(), "long");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read(root_ / name), "long");
}

TEST_F(AtomicWrite, StreamedBlocksLandOnlyOnCommit) {
    std::ofstream(root_ / "f") << "old";
    {
        zuv::FileReplacement replacement((root_ / "f").string());
        replacement.write("new ");
        replacement.write("text");
        ASSERT_TRUE(replacement.ok()) << replacement.result().error;
        EXPECT_EQ(read(root_ / "f"), "old");
    }  // dropped without commit: the old file stays, the temporary file goes
    EXPECT_EQ(read(root_ / "f"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);

    zuv::AtomicFile file((root_ / "f").string(), "open: ", "write: ");
    file.write("new ");
    file.write("text");
    file.commit();
    EXPECT_EQ(read(root_ / "f"), "new text");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(AtomicWrite, AtomicFileThrowsTheCallersTexts) {
    const std::string missing = (root_ / "no" / "f").string();
    try {
        zuv::AtomicFile file(missing, "could not open: ", "could not write: ");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "could not open: " + missing);
    }
    EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
