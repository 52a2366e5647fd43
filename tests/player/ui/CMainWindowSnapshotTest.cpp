// Snapshots with the S key: a course of two known colours saved as a PNG of the picture's own
// size and colours in the pictures folder user-dirs.dirs names, told in the play information
// for a moment; a snapshot without a picture or into a folder that cannot be written is told
// and logged with what failed.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/player/ui/MainWindowFixture.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"
#include "player/ui/CCoverWind.h"

using namespace std::chrono_literals;
using testsupport::xdotool;
using Access = CMainWindowTestAccess;

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
// The left half of the picture and the right half.
constexpr std::uint32_t LEFT_RGB = 0xC03020;
constexpr std::uint32_t RIGHT_RGB = 0x3070C0;

class CMainWindowSnapshotTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        unsetenv("XDG_CONFIG_HOME");
    }

    // user-dirs.dirs names `folder` as the pictures folder.
    void PicturesIn(const std::string& folder) const {
        dir.write("config/user-dirs.dirs", "# written by a test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                           "XDG_PICTURES_DIR=\"" + folder + "\"\n");
    }

    // A course of one 20-second clip, left half LEFT_RGB and right half RIGHT_RGB, playing
    // with a picture shown and the login cover gone.
    void StartCourse() {
        testsupport::ClipSpec spec;
        spec.width = WIDTH;
        spec.height = HEIGHT;
        spec.seconds = 20.0;
        spec.audioRate = 24000;
        spec.background = "0x3070C0";
        spec.extra = "-vf drawbox=x=0:y=0:w=160:h=240:color=0xC03020@1:t=fill";
        const std::string marker = testsupport::makeCourse(dir.file("lesson"), {{testsupport::makeClip(spec), 20}});
        const auto mark = testsupport::logMark();
        ASSERT_EQ(s_pWindow->StartLocalPlay(marker.c_str()), 1);
        ASSERT_TRUE(WaitForLog(mark, "Exit Func LoginThread"));
        ASSERT_TRUE(WaitForLog(mark, "Exit CCoverWind::CreateWinow"));
        ASSERT_TRUE(waitFor([] { return CCoverWind::GetInstance()->GetOpenCount() == 0; }));
        ASSERT_TRUE(waitFor([] {
            std::vector<std::uint8_t> picture;
            int nWidth = 0, nHeight = 0;
            return CManager::GetInstance()->CopyPicture(&picture, &nWidth, &nHeight);
        }));
    }

    // Presses S on the main window and waits for the play information to start with `begin`.
    static std::string Snapshot(const std::string& begin) {
        EXPECT_TRUE(xdotool("windowfocus --sync " + std::to_string(MainHandle())));
        EXPECT_TRUE(xdotool("key s"));
        std::string info;
        EXPECT_TRUE(waitFor([&] {
            info = TextOf(Access::PlayInfo(s_pWindow));
            return info.rfind(begin, 0) == 0;
        })) << info;
        return info;
    }

    static bool Near(std::uint32_t rgb, const guchar* pPixel) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(static_cast<int>((rgb >> (16 - 8 * i)) & 0xFF) - pPixel[i]) > 16) return false;
        return true;
    }

    testsupport::TempDir dir;
};

TEST_F(CMainWindowSnapshotTest, SavesThePictureAsAPngOfItsSizeAndColoursAndSaysWhere) {
    const std::string pictures = dir.file("Bilder");  // made by the first snapshot
    PicturesIn(pictures);
    StartCourse();
    const std::string info = TextOf(Access::PlayInfo(s_pWindow));
    const auto mark = testsupport::logMark();
    const std::string notice = Snapshot("截图已保存：");
    const std::string path = notice.substr(std::string("截图已保存：").size());

    // The course folder's name, the date and time; nothing else left in the folder.
    EXPECT_EQ(path.rfind(pictures + "/lesson_", 0), 0u) << path;
    EXPECT_EQ(path.size(), (pictures + "/lesson_YYYYMMDD-HHMMSS.png").size()) << path;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pictures)) files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<std::string>{path});
    EXPECT_NE(testsupport::logTextSince(mark).find("Snapshot 320x240 Saved To " + path), std::string::npos);

    GError* pError = nullptr;
    GdkPixbuf* pPicture = gdk_pixbuf_new_from_file(path.c_str(), &pError);
    ASSERT_NE(pPicture, nullptr) << (pError ? pError->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pPicture), WIDTH);
    EXPECT_EQ(gdk_pixbuf_get_height(pPicture), HEIGHT);
    const guchar* pPixels = gdk_pixbuf_get_pixels(pPicture);
    const int nStride = gdk_pixbuf_get_rowstride(pPicture);
    const int nChannels = gdk_pixbuf_get_n_channels(pPicture);
    for (const auto& [x, rgb] : {std::pair{WIDTH / 4, LEFT_RGB}, std::pair{WIDTH * 3 / 4, RIGHT_RGB}}) {
        for (int y : {10, HEIGHT / 2, HEIGHT - 10}) {
            const guchar* pPixel = pPixels + y * nStride + x * nChannels;
            EXPECT_TRUE(Near(rgb, pPixel)) << x << "," << y << ": " << int(pPixel[0]) << " " << int(pPixel[1]) << " "
                                           << int(pPixel[2]);
        }
    }
    g_object_unref(pPicture);

    // The notice goes after a few seconds and the course's own information comes back.
    EXPECT_TRUE(platform::toolkit::runUntil([&] { return TextOf(Access::PlayInfo(s_pWindow)) == info; }, 10s));
}

// No picture (nothing plays), a file where the folder should be, a folder nobody may create
// files in: each is told in the play information and logged with the operation that failed,
// and the player goes on.
TEST_F(CMainWindowSnapshotTest, AFailingSnapshotIsToldAndLogged) {
    PicturesIn(dir.file("Bilder"));
    auto mark = testsupport::logMark();
    Snapshot("截图失败：当前没有画面");
    EXPECT_NE(testsupport::logTextSince(mark).find("CMainWindow::TakeSnapshot, CopyPicture Error"), std::string::npos);
    // The system menu's snapshot item (101) does the same.
    mark = testsupport::logMark();
    Access::SelectMenu(s_pWindow, 101);
    EXPECT_TRUE(WaitForLog(mark, "CMainWindow::TakeSnapshot, CopyPicture Error"));

    dir.write("in-the-way", "a file, not a folder");
    struct Case {
        std::string folder;
        std::string logged;
    };
    StartCourse();
    for (const Case& c : {Case{dir.file("in-the-way/Bilder"), "mkdir " + dir.file("in-the-way/Bilder") + " Error"},
                          Case{"/proc", "CSnapshotFile::Save, mkstemp /proc/.lesson_"}}) {
        PicturesIn(c.folder);
        mark = testsupport::logMark();
        Snapshot("截图失败，无法写入：" + c.folder);
        EXPECT_NE(testsupport::logTextSince(mark).find(c.logged), std::string::npos) << testsupport::logTextSince(mark);
    }
    EXPECT_EQ(s_pWindow->GetPlayState(), 1);
}

}  // namespace
