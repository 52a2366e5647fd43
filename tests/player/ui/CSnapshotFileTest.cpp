// Snapshot files: a picture saved twice under one name keeps the first and numbers the second;
// pictures the layout cannot hold are refused.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "player/ui/CSnapshotFile.h"
#include "tests/support/TempDir.h"

namespace {

// A grey picture of luma nLuma, planar YUV 4:2:0.
std::vector<std::uint8_t> Grey(int nWidth, int nHeight, std::uint8_t nLuma) {
    // The buffer is width*height*3/2 bytes: a full-size luma plane plus two quarter-size chroma
    // planes. For example, 64x48 gives 3072 luma bytes and 1536 chroma bytes, 4608 in all.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(nWidth) * nHeight * 3 / 2, 128);
    // Only the luma plane takes nLuma. Chroma stays at 128, which is neutral, so the picture is
    // grey.
    std::fill_n(picture.begin(), nWidth * nHeight, nLuma);
    return picture;
}

int RedAtCentre(const std::string& path) {
    GdkPixbuf* pPicture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pPicture) return -1;
    // The centre pixel starts at row height/2 times the row stride, plus column width/2 times the
    // bytes per pixel; its first byte is red.
    const int nRed = gdk_pixbuf_get_pixels(pPicture)[gdk_pixbuf_get_height(pPicture) / 2 * gdk_pixbuf_get_rowstride(pPicture) +
                                                      gdk_pixbuf_get_width(pPicture) / 2 * gdk_pixbuf_get_n_channels(pPicture)];
    g_object_unref(pPicture);
    return nRed;
}

TEST(CSnapshotFileTest, ASecondPictureOfTheSameNameIsNumberedAndTheFirstKept) {
    testsupport::TempDir dir;
    char szFirst[512] = {}, szSecond[512] = {};
    const auto dark = Grey(64, 48, 16), light = Grey(64, 48, 235);
    ASSERT_TRUE(CSnapshotFile::Save(dark.data(), static_cast<int>(dark.size()), 64, 48, dir.path().c_str(), "x", szFirst,
                                    sizeof(szFirst)));
    ASSERT_TRUE(CSnapshotFile::Save(light.data(), static_cast<int>(light.size()), 64, 48, dir.path().c_str(), "x",
                                    szSecond, sizeof(szSecond)));
    EXPECT_EQ(std::string(szFirst), dir.file("x.png"));
    EXPECT_EQ(std::string(szSecond), dir.file("x_2.png"));
    // Luma 16 is limited-range black and 235 is limited-range white, so red comes out near 0 and
    // near 255.
    EXPECT_LT(RedAtCentre(szFirst), 8);   // limited-range black
    EXPECT_GT(RedAtCentre(szSecond), 247);  // limited-range white
    // Exactly two files show that the second save left x.png in place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2);
}

TEST(CSnapshotFileTest, RefusesPicturesItsLayoutCannotHold) {
    testsupport::TempDir dir;
    const auto picture = Grey(64, 48, 100);
    char szPath[512] = {};
    // Each case changes one thing from a valid 64x48 picture: a buffer one byte short, an odd
    // width, or a zero width.
    const struct {
        const char* name;
        int iLen, nWidth, nHeight;
    } cases[] = {{"short", static_cast<int>(picture.size()) - 1, 64, 48},
                 {"odd width", static_cast<int>(picture.size()), 63, 48},
                 {"no size", static_cast<int>(picture.size()), 0, 48}};
    for (const auto& c : cases)
        EXPECT_FALSE(CSnapshotFile::Save(picture.data(), c.iLen, c.nWidth, c.nHeight, dir.path().c_str(), "x", szPath,
                                         sizeof(szPath))) << c.name;
    // None of the refused saves may leave a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
