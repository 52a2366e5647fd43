// The files beside the program: every image path the windows load resolves, as the toolkit
// resolves it (without regard to case, doubled slashes and backslashes as one '/'), to a
// picture of the size of its control with something drawn on it; and config.ini gives the
// layout pictures and the pane layouts the windows read.
#include "platform/system/Profile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string programFolder() {
    const char* folder = std::getenv("CORVISTO_PROGRAM_DIR");
    return folder ? folder : "";
}

// `path` below `folder`, each part matched without regard to case; empty when a part is missing.
std::string resolve(const std::string& folder, std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    fs::path resolved = folder;
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (fs::exists(resolved / part)) {
            resolved /= part;
            continue;
        }
        std::error_code error;
        fs::path match;
        for (const auto& entry : fs::directory_iterator(resolved, error))
            if (strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0) match = entry.path();
        if (match.empty()) return {};
        resolved = match;
    }
    return resolved;
}

struct ImageCase {
    std::string path;  // as the windows write it, relative to the program folder
    int width, height;
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.path; }

std::vector<ImageCase> imageCases() {
    std::vector<ImageCase> cases = {
        {".//images//Btn.png", 100, 30},           {".//images//Btn_.png", 100, 30},
        {"./images/btn.png", 40, 30},              {"./images/btn_.png", 40, 30},
        {".//images//play_bar.png", 100, 10},      {".//images//playbar.png", 100, 10},
        {".//images//bar.png", 10, 10},            {"\\images\\caption2.jpg", 300, 35},
        {"./images/caption2.jpg", 300, 35},        {"\\images\\warn.png", 18, 18},
        {"./Images/Farctrl.png", 30, 30},          {"./images/corvisto.png", 48, 48},
        {".//images/playbtn//play_disabled.png", 40, 30},
    };
    for (const char* set : {"play", "pause", "stop", "mute0", "mute"})
        for (const char* state : {"normal", "hover", "down"})
            cases.push_back({std::string(".//images/playbtn//") + set + "_" + state + ".png", 40, 30});
    for (const char* button : {"CloseBtn", "MinBtn", "SysMBtn"})
        for (const char* state : {"Leave", "Stay", "Down"})
            cases.push_back({std::string("./images/sysbtn/") + button + "_" + state + ".png", 28, 24});
    for (int layout = 1; layout <= 20; ++layout)
        cases.push_back({"./Images/layout/" + std::to_string(layout) + ".png", 40, 28});
    return cases;
}

// Whether the picture holds more than one colour, so something was drawn on it.
bool hasDrawing(GdkPixbuf* pixbuf) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x)
            if (std::memcmp(pixels + y * stride + x * channels, pixels, channels) != 0) return true;
    return false;
}

class ProgramImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ProgramImageTest, ResolvesToAPictureOfItsControlsSize) {
    const ImageCase& c = GetParam();
    const std::string path = resolve(programFolder(), c.path);
    ASSERT_FALSE(path.empty()) << c.path << " does not resolve in " << programFolder();
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << path << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.height);
    EXPECT_TRUE(hasDrawing(pixbuf)) << path << " is one plain colour";
    g_object_unref(pixbuf);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, ProgramImageTest, ::testing::ValuesIn(imageCases()));

TEST(ProgramImages, LoadingAnimationFillsThePlaceOfItsPicture) {
    const std::string path = resolve(programFolder(), "\\images\\1.gif");
    ASSERT_FALSE(path.empty());
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    ASSERT_NE(animation, nullptr) << (error ? error->message : "");
    EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(animation));
    EXPECT_EQ(gdk_pixbuf_animation_get_width(animation), 170);
    EXPECT_EQ(gdk_pixbuf_animation_get_height(animation), 170);
    g_object_unref(animation);
}

TEST(ProgramImages, ShipInOneLowerCaseFolder) {
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(programFolder()))
        if (strcasecmp(entry.path().filename().c_str(), "images") == 0) folders.push_back(entry.path().filename());
    EXPECT_EQ(folders, std::vector<std::string>{"images"});
    EXPECT_TRUE(fs::is_directory(programFolder() + "/images/layout"));
}

std::string config() { return programFolder() + "/config.ini"; }

TEST(ProgramConfig, LogsEverything) { EXPECT_EQ(platform::profileInt(config(), "config", "LogLevel", -1), 1); }

struct StyleCase {
    std::string section;
    std::vector<int> layouts;  // "index1" to "index<Count>"
    bool placesPane;           // its layouts place the pane (resource mode, recorded play, a stream change)
};

void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.section; }

class ProgramStyleTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(ProgramStyleTest, ShowsItsLayoutPictures) {
    const StyleCase& c = GetParam();
    const int count = platform::profileInt(config(), c.section, "Count", -1);
    ASSERT_EQ(count, static_cast<int>(c.layouts.size()));
    for (int k = 1; k <= count; ++k) {
        const int layout = platform::profileInt(config(), c.section, "index" + std::to_string(k), 0);
        EXPECT_EQ(layout, c.layouts[k - 1]) << "index" << k;
        EXPECT_FALSE(resolve(programFolder(), "./Images/layout/" + std::to_string(layout) + ".png").empty())
            << "no picture for layout " << layout;
    }
    EXPECT_EQ(platform::profileInt(config(), c.section, "Index1", 0), c.layouts.front());
}

// A layout the server is asked for is one of its 20; one that places the pane must lie in 1
// to 15 and show the pane of slot 1, or the pane stays hidden after a stream change or a click.
TEST_P(ProgramStyleTest, LayoutsCanBeApplied) {
    const StyleCase& c = GetParam();
    for (int layout : c.layouts) {
        EXPECT_GE(layout, 1);
        EXPECT_LE(layout, c.placesPane ? 15 : 20);
        if (c.placesPane) {
            EXPECT_GE(platform::profileInt(config(), "layout" + std::to_string(layout), "ID1", -1), 0) << layout;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    UsedSections, ProgramStyleTest,
    ::testing::Values(StyleCase{"SourceStyle1", {1}, true},  // resource mode and recorded play, one stream
                      StyleCase{"MergeStyle1", {1}, true},   // merge class 1, and a stream change with one stream
                      StyleCase{"MergeStyle2", {2, 4, 5, 6, 7, 8, 9, 16, 17}, false},
                      StyleCase{"MergeStyle3", {10, 11, 12, 13, 14, 15, 18, 19, 20}, false}),
    [](const auto& info) { return info.param.section; });

}  // namespace
