/*
 * Checks atomic file replacement against a real directory that is made fresh for each test and
 * removed after it. atomic_write_file is tested with exact bytes, empty contents, relative and
 * long names, and failures whose messages name the failing step while leaving the directory empty.
 * FileReplacement and AtomicFile must change the target only on commit and must remove their
 * temporary file when dropped, and AtomicFile must throw with the caller's own prefix. A watcher
 * thread fed by inotify stats each temporary file as it appears, to show that none ever has
 * permission bits beyond the 0600 of the private target.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/common/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so the pattern's own buffer is passed in and
    // afterwards holds the created directory's name; each test gets a fresh directory.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zuv_atomic_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Binary mode makes NUL and \r\n bytes come back unchanged.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path root_;
};

TEST_F(AtomicWrite, WritesBytesExactlyIncludingNul) {
    // The length argument keeps the embedded NUL, where a plain literal would end the string.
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
    // None of the failed calls left a temporary file or target file behind.
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(AtomicWrite, RelativePathWithoutDirectoryWritesIntoTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    const auto result = zuv::atomic_write_file("plain.txt", "text");
    // The working directory is restored before the assertion, because a failing ASSERT returns at
    // once and TearDown then deletes root_.
    fs::current_path(previous);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(read(root_ / "plain.txt"), "text");
}

TEST_F(AtomicWrite, LongNamesStillFindATemporaryName) {
    // A 250-byte name leaves little room under Linux's 255-byte limit on a name for any suffix
    // added to form the temporary name.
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
    // Only the target remains, so the dropped replacement deleted its temporary file.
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

// Whoever opens the temporary file keeps reading it through that descriptor,
// so a temporary file that is more open than the file it replaces, even
// briefly before its bits are set, leaks the new text of a private file. A
// watcher stats every file the moment it appears while replacements are
// started over and over; the window, if there is one, is a few microseconds.
TEST_F(AtomicWrite, TemporaryFileOfAPrivateFileIsNeverMoreOpen) {
    const fs::path target = root_ / "private";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const int events = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, root_.c_str(), IN_CREATE), 0);
    // This descriptor lets fstatat look up the names reported by inotify relative to root_.
    const int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);

    std::atomic<int> observed{0};
    std::atomic<int> more_open{0};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stop.load()) {
            // read blocks until events arrive, so stop is noticed only after the next event; the
            // extra file created after the loop supplies that event.
            const ssize_t got = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                struct stat info {};
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                // Only names ending in .tmp are counted; a stat that fails because the file has
                // already been renamed or removed is skipped.
                if (name.ends_with(".tmp") && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    ++observed;
                    // Any permission bit outside owner read and write counts as more open than the
                    // 0600 target.
                    if ((info.st_mode & 0777) & ~0600) ++more_open;
                }
                // Events vary in length: a header is followed by len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    // With umask 022 a file created with the default mode 0666 gets 0644, and 0644 & ~0600 = 0044,
    // so a temporary file not restricted at creation would be caught.
    const mode_t old_mask = ::umask(022);
    // On a loaded machine the watcher may see no temporary file in the first
    // rounds: go on, within a bound, until it has seen some.
    for (int round = 0; round < 200000 && more_open.load() == 0 && (round < 20000 || observed.load() == 0);
         ++round) {
        zuv::FileReplacement replacement(target.string());
        ASSERT_TRUE(replacement.ok()) << replacement.result().error;
    }
    ::umask(old_mask);
    stop = true;
    std::ofstream(root_ / "wake");  // one more event ends the watcher's read
    watcher.join();
    ::close(folder);
    ::close(events);
    // Without any sighting of a temporary file, the zero count below would prove nothing.
    EXPECT_GT(observed.load(), 0);
    EXPECT_EQ(more_open.load(), 0);
}

}  // namespace
