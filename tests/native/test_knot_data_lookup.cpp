#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/knot_data/knot_data_lookup.hpp"

namespace {

namespace fs = std::filesystem;

// Every test runs in a fresh directory tree root/w1/w2 (the working directory),
// so the relative search directories, "../" and "../../" included, all land
// inside the tree; the lookup variables are cleared and restored afterwards.
class KnotDataSearch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zuv_lookup_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "w1" / "w2");
        old_cwd_ = fs::current_path();
        fs::current_path(root_ / "w1" / "w2");
        for (const char* name : {"ZUV_KNOT_DATA_DIR", "ZUV_RESOURCE_DIR"}) {
            const char* value = std::getenv(name);
            saved_env_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            ::unsetenv(name);
        }
    }

    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(root_);
        for (const auto& [name, value] : saved_env_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // Creates a file at a path relative to the working directory.
    static void touch(const std::string& path) {
        const fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) fs::create_directories(parent);
        std::ofstream(path) << "x";
    }

    fs::path root_;
    fs::path old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Files are created from the last candidate to the first: each new file must
// win over all files created before it, which pins the whole order.
void expect_strict_order(const std::vector<std::string>& candidates,
                         const std::function<std::string()>& search,
                         void (*touch)(const std::string&)) {
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        touch(*it);
        EXPECT_EQ(search(), *it);
    }
}

TEST_F(KnotDataSearch, KnotCandidatesAreProbedInOrder) {
    ::setenv("ZUV_KNOT_DATA_DIR", "kdir", 1);
    ::setenv("ZUV_RESOURCE_DIR", "rdir", 1);
    const std::string f = "knot.3_1.fseries";
    const std::vector<std::string> candidates = {
        "base/" + f,
        "base/knot_fseries/" + f,
        "kdir/" + f,
        "rdir/resources/knot_fseries/" + f,
        "rdir/knot_fseries/" + f,
        "src/knot_fseries/" + f,
        "src/Knots_FourierSeries/" + f,
        "../src/knot_fseries/" + f,
        "../src/Knots_FourierSeries/" + f,
        "../../src/knot_fseries/" + f,
        "../../src/Knots_FourierSeries/" + f,
        "knot_fseries/" + f,
        "../knot_fseries/" + f,
        "share/tolvane/knot_fseries/" + f,
        "../../share/tolvane/knot_fseries/" + f,
        "share/halcrest/knot_fseries/" + f,
        // The system-wide directories between here and the last relative one
        // lie outside the test tree.
        "../../share/halcrest/knot_fseries/" + f,
    };
    expect_strict_order(candidates, [] { return zuv::find_knot_file_path("3_1", "base"); }, &touch);
}

TEST_F(KnotDataSearch, IdealCandidatesAreProbedInOrder) {
    ::setenv("ZUV_RESOURCE_DIR", "rdir", 1);
    ::setenv("ZUV_KNOT_DATA_DIR", "kdir", 1);
    fs::create_directories("kdir");  // "kdir/.." must resolve
    const std::string f = "ideal.txt";
    const std::vector<std::string> candidates = {
        "base/ideal/" + f,
        "base/" + f,
        "base/resources/ideal/" + f,
        "base/resources/" + f,
        "rdir/ideal/" + f,
        "rdir/" + f,
        "rdir/resources/ideal/" + f,
        "rdir/resources/" + f,
        "kdir/../ideal/" + f,
        "kdir/../" + f,
        "resources/ideal/" + f,
        "resources/" + f,
        "../resources/ideal/" + f,
        "../resources/" + f,
        "share/tolvane/resources/ideal/" + f,
        "share/tolvane/resources/" + f,
        "share/halcrest/resources/ideal/" + f,
        "share/halcrest/resources/" + f,
    };
    expect_strict_order(candidates, [] { return zuv::find_ideal_file_path("ideal.txt", "base"); }, &touch);
}

TEST_F(KnotDataSearch, UnsetVariablesAndEmptyBaseAreSkipped) {
    touch("base/knot.4_1.fseries");
    touch("knot_fseries/knot.4_1.fseries");
    EXPECT_EQ(zuv::find_knot_file_path("4_1", ""), "knot_fseries/knot.4_1.fseries");

    touch("resources/ideal.txt");
    touch("base/ideal.txt");
    EXPECT_EQ(zuv::find_ideal_file_path("ideal.txt", ""), "resources/ideal.txt");
}

TEST_F(KnotDataSearch, TrailingSlashIsKeptAsBuilt) {
    touch("base/knot.3_1.fseries");
    EXPECT_EQ(zuv::find_knot_file_path("3_1", "base/"), "base//knot.3_1.fseries");
    touch("base/ideal/ideal.txt");
    EXPECT_EQ(zuv::find_ideal_file_path("ideal.txt", "base/"), "base//ideal/ideal.txt");
}

TEST_F(KnotDataSearch, EmptyKnotIdSearchesTheBareName) {
    touch("knot_fseries/knot..fseries");
    EXPECT_EQ(zuv::find_knot_file_path("", ""), "knot_fseries/knot..fseries");
}

TEST_F(KnotDataSearch, MissYieldsEmptyString) {
    // Present, but in a directory that is not on either list.
    touch("data/knot.3_1.fseries");
    touch("data/ideal/ideal.txt");
    EXPECT_EQ(zuv::find_knot_file_path("3_1", ""), "");
    EXPECT_EQ(zuv::find_ideal_file_path("ideal.txt", ""), "");
}

TEST_F(KnotDataSearch, FilesCreatedOrRemovedBetweenCallsAreSeen) {
    EXPECT_EQ(zuv::find_knot_file_path("5_2", ""), "");
    touch("knot_fseries/knot.5_2.fseries");
    EXPECT_EQ(zuv::find_knot_file_path("5_2", ""), "knot_fseries/knot.5_2.fseries");
    fs::remove("knot_fseries/knot.5_2.fseries");
    EXPECT_EQ(zuv::find_knot_file_path("5_2", ""), "");
}

// A set-but-empty directory variable roots its candidates at "/". The file name
// is inserted unchanged, so a name holding the test tree's absolute path (minus
// its leading slash) makes the root-based candidate reach into the tree.
TEST_F(KnotDataSearch, EmptyResourceDirRootsIdealCandidatesAtSlash) {
    touch("ideal.txt");
    const std::string rootless = fs::absolute("ideal.txt").string().substr(1);
    EXPECT_EQ(zuv::find_ideal_file_path(rootless, ""), "");
    ::setenv("ZUV_RESOURCE_DIR", "", 1);
    EXPECT_EQ(zuv::find_ideal_file_path(rootless, ""), "/" + rootless);
}

TEST_F(KnotDataSearch, EmptyKnotDataDirProbesTheParentOfRoot) {
    touch("ideal.txt");
    const std::string rootless = fs::absolute("ideal.txt").string().substr(1);
    ::setenv("ZUV_KNOT_DATA_DIR", "", 1);
    EXPECT_EQ(zuv::find_ideal_file_path(rootless, ""), "/../" + rootless);
}

}  // namespace
