// Image paths: resolved against the working directory, each component without regard to
// case, either separator; a missing or broken image is a null handle, never an error.
#include <unistd.h>

#include <cstdlib>

#include "platform/system/TextConversion.h"
#include "tests/support/ToolkitFixture.h"
#include "tests/support/TempDir.h"

namespace {

// One path to load and whether a non-null image is expected from it.
struct PathCase {
    const char* path;
    bool loads;
};

}  // namespace

TEST_F(ToolkitTest, ImagePathsIgnoreCaseAndMissingImagesAreNull) {
    testsupport::TempDir folder;
    folder.write("images/layout/readme.txt", "not an image");
    const std::string png = folder.file("images/layout/1.png");
    // ImageMagick's convert makes an 8 by 8 red PNG; 1.png is the only loadable image in the
    // folder.
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red '" + png + "'").c_str()), 0);
    char previous[4096];
    // Relative paths are resolved against the working directory, so the test moves into the folder
    // and keeps the old one to return to.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);

    // An absolute path with backslashes and changed case must still find the file.
    const std::string absolute = folder.path() + "\\Images\\LAYOUT\\1.png";
    const PathCase cases[] = {
        {"images/layout/1.png", true},
        {"./Images/layout/1.png", true},
        {".//IMAGES//Layout//1.PNG", true},
        {"images\\layout\\1.png", true},
        {absolute.c_str(), true},
        {"images/layout/../layout/1.png", true},
        {"images/layout/2.png", false},
        {"images/nothing/1.png", false},
        {"images/layout/readme.txt", false},
        {"", false},
    };
    // Every path that loads names the same file, so each must give the same handle as the first
    // one loaded.
    HIMAGE first = nullptr;
    for (const PathCase& c : cases) {
        HIMAGE image = XImage_LoadFile(platform::utf8ToWide(c.path).c_str(), true);
        EXPECT_EQ(image != nullptr, c.loads) << c.path;
        if (image && !first) first = image;
        if (image) {
            EXPECT_EQ(image, first) << "one file, one image: " << c.path;
        }
    }
    // A null path also gives null.
    EXPECT_EQ(XImage_LoadFile(nullptr, true), nullptr);

    // Null images leave every picture and button as it was.
    HWINDOW window = showWindow(0, 0, 200, 150);
    HELE button = XBtn_Create(10, 10, 40, 30, L"", window);
    HELE picture = XPic_Create(60, 10, 40, 30, window);
    HELE slider = XSliderBar_Create(10, 60, 150, 10, window);
    HELE gif = XGif_Create(110, 10, 40, 30, window);
    XBtn_SetImageLeave(button, nullptr);
    // A missing file gives a null image here too, and images/1.gif was never written.
    XBtn_SetImageStay(button, XImage_LoadFile(L"missing.png", true));
    XPic_SetImage(picture, nullptr);
    XSliderBar_SetImage(slider, nullptr);
    XSliderBar_SetImage2(slider, nullptr);
    XGif_SetImage(gif, L"images/1.gif");
    XWnd_SetImageCaption(window, nullptr);
    XWnd_SetIcon(window, nullptr, true);
    pump(100);
    // After drawing with the null images for 100 ms, the button still belongs to the window.
    EXPECT_EQ(XEle_GetHWindow(button), window);
    ASSERT_EQ(chdir(previous), 0);
}
