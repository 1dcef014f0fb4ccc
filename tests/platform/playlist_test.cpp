// The list of files linebeat plays: the command line's FILEs and folders as files, and the way
// through the list (next, previous, a file dropped, round again with --loop and --shuffle).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "music/playlist.h"
#include "show/music_list.h"

namespace {

namespace fs = std::filesystem;

bool EndsWithXm(const std::string& path) {
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".xm") == 0;
}

// A scratch folder of the test's own, in the build's test-tmp, removed with the fixture.
class MusicListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "linebeat-list-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        root_ = pattern;
        before_ = fs::current_path();
        fs::create_directories(root_ / "songs" / "sub.xm");
        fs::create_directories(root_ / "empty");
        for (const char* file : {"songs/b.xm", "songs/a.xm", "songs/.hidden.xm", "songs/notes.txt",
                                 "songs/10.xm", "one.xm", "notes.txt"}) {
            Write(file);
        }
        Write("songs/sub.xm/inner.xm");
        Write("empty/readme.txt");
    }

    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(root_);
    }

    void Write(const std::string& name) { ASSERT_TRUE(std::ofstream(root_ / name) << "x"); }

    std::string At(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
    fs::path before_;  // the working directory before a test moved into root_
};

TEST_F(MusicListTest, NamesBecomeTheFilesToPlayOrAOneLineError) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> files;  // expected, when no error
        std::string error;               // expected message after the path, or empty
    };
    const std::vector<Case> cases = {
        // A file is taken as named, music or not (whether it plays is found when it is its turn).
        {{"one.xm", "notes.txt", "one.xm"}, {"one.xm", "notes.txt", "one.xm"}, ""},
        // A folder: its music files in byte order of their names, no hidden file, no subfolder;
        // a trailing slash makes no double one.
        {{"songs"}, {"songs/10.xm", "songs/a.xm", "songs/b.xm"}, ""},
        {{"songs/", "one.xm"}, {"songs/10.xm", "songs/a.xm", "songs/b.xm", "one.xm"}, ""},
        // A user's typo: the first name that is wrong, nothing else.
        {{"one.xm", "missing.xm", "also-missing"}, {}, "missing.xm: No such file or directory"},
        {{"empty"}, {}, "empty: no music file in this folder"},
        {{"one.xm/x"}, {}, "one.xm/x: Not a directory"},
    };
    ASSERT_EQ(chdir(root_.c_str()), 0);
    for (const Case& c : cases) {
        std::vector<std::string> files = {"left over"};
        std::string error;
        const bool resolved = ResolveMusicFiles(c.names, EndsWithXm, &files, &error);
        EXPECT_EQ(resolved, c.error.empty()) << c.names[0] << ": " << error;
        if (c.error.empty()) {
            EXPECT_EQ(files, c.files) << c.names[0];
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST_F(MusicListTest, AFileThatCannotBeReadIsAnError) {
    Write("locked.xm");
    ASSERT_EQ(chmod(At("locked.xm").c_str(), 0), 0);
    if (access(At("locked.xm").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this user reads past file modes";
    }
    std::vector<std::string> files;
    std::string error;
    EXPECT_FALSE(ResolveMusicFiles({At("locked.xm")}, EndsWithXm, &files, &error));
    EXPECT_EQ(error, At("locked.xm") + ": Permission denied");
}

// One step of a walk through the playlist and where it leaves it.
struct Move {
    enum { kNext, kPrevious, kDrop } what;
    bool moved;           // the call's result
    const char* current;  // PlaylistFile() after it, when moved
};

struct Walk {
    const char* name;
    bool loop;
    std::vector<Move> moves;
};

TEST(Playlist, WalksTheFilesInOrder) {
    const std::vector<std::string> files = {"a", "b", "c"};
    const std::vector<Walk> walks = {
        {"to the end and no further",
         false,
         {{Move::kNext, true, "b"}, {Move::kNext, true, "c"}, {Move::kNext, false, nullptr}}},
        {"round again with --loop",
         true,
         {{Move::kNext, true, "b"}, {Move::kNext, true, "c"}, {Move::kNext, true, "a"}}},
        {"back, but not before the first",
         false,
         {{Move::kNext, true, "b"}, {Move::kPrevious, true, "a"}, {Move::kPrevious, true, "a"}}},
        {"a dropped file leaves the next one in turn",
         false,
         {{Move::kNext, true, "b"}, {Move::kDrop, true, "c"}, {Move::kDrop, false, nullptr}}},
        {"a dropped last file goes round with --loop, and never comes back",
         true,
         {{Move::kNext, true, "b"},
          {Move::kNext, true, "c"},
          {Move::kDrop, true, "a"},
          {Move::kNext, true, "b"},
          {Move::kNext, true, "a"}}},
        {"every file dropped",
         true,
         {{Move::kDrop, true, "b"}, {Move::kDrop, true, "c"}, {Move::kDrop, false, nullptr}}},
    };
    for (const Walk& walk : walks) {
        SetPlaylist(files, walk.loop, false);
        ASSERT_STREQ(PlaylistFile(), "a");
        for (std::size_t i = 0; i < walk.moves.size(); ++i) {
            const Move& move = walk.moves[i];
            const bool moved = move.what == Move::kNext       ? PlaylistStep(1)
                               : move.what == Move::kPrevious ? PlaylistStep(-1)
                                                              : PlaylistDropFile();
            ASSERT_EQ(moved, move.moved) << walk.name << ", move " << i;
            if (moved) {
                ASSERT_STREQ(PlaylistFile(), move.current) << walk.name << ", move " << i;
            }
        }
    }
    SetPlaylist({}, false, false);
}

TEST(Playlist, ShufflePlaysEveryFileOnceEachTimeRound) {
    std::vector<std::string> files;
    for (char name = 'a'; name <= 'z'; ++name) {
        files.emplace_back(1, name);
    }
    SetPlaylist(files, true, true);
    std::vector<std::vector<std::string>> rounds(3);
    for (std::vector<std::string>& round : rounds) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            round.emplace_back(PlaylistFile());
            ASSERT_TRUE(PlaylistStep(1));
        }
    }
    for (std::vector<std::string> round : rounds) {
        std::sort(round.begin(), round.end());
        EXPECT_EQ(round, files);
    }
    // 26 files keep their order by chance once in 26! shuffles.
    EXPECT_NE(rounds[0], files);
    EXPECT_NE(rounds[0], rounds[1]);
    SetPlaylist({}, false, false);
}

}  // namespace
