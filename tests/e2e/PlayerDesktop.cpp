// The end-to-end desktop: starting the player, reading the screen and the sound file.
#include "tests/e2e/PlayerDesktop.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "tests/support/ExitConfirmation.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace e2e {

namespace {

// The program's players meet only the servers and X servers that it started itself.
const auto* const kNetwork = ::testing::AddGlobalTestEnvironment(new testsupport::PrivateNetworkEnvironment);

// The caption and the control row of the main window filling the screen (no window manager).
constexpr int kCaption = 35;
constexpr int kControlRow = 45;
// The play slider spans the pane's width just above the control row's buttons.
constexpr int kSliderLeft = 5;
constexpr int kSliderWidth = PlayerDesktop::kWidth - 10;
constexpr int kSliderY = PlayerDesktop::kHeight - 37;

// Sorts a 0xRRGGBB pixel by how far apart its channels are: 0x808080 (spread 0) and white count as
// grey, while 0xFF4020 (spread 0xFF - 0x20 = 223) counts as coloured.
bool grey(std::uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return std::max({r, g, b}) - std::min({r, g, b}) < 40;
}

}  // namespace

// server_ is declared before probe_, so the X server exists when the probe takes its display. The
// variables set here are in place before start(), so every player started from this desktop
// inherits them.
PlayerDesktop::PlayerDesktop() : probe_(server_.display()) {
    server_.exportDisplay();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound_.file("sound.raw").c_str(), 1);
    // Course positions kept by the player stay with the test.
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
}

// A window that never shows is recorded as a failed expectation but does not stop the test, and
// the process is still handed back to the caller.
std::unique_ptr<testsupport::ChildProcess> PlayerDesktop::start(const std::vector<std::string>& arguments) {
    bool shown = false;
    auto player = copy_.startPlayer(arguments, kLimit, shown);
    EXPECT_TRUE(shown) << "the player's window did not come up";
    return player;
}

// Returns the second instance's exit code, or -1 when it has not ended within kLimit.
int PlayerDesktop::startAgain(const std::vector<std::string>& arguments) {
    testsupport::ChildProcess second(copy_.program(), arguments);
    return second.waitExit(kLimit).value_or(-1);
}

// Counts every occurrence of the text in the log, so callers pass the count they saw before plus
// one to wait for a new line.
bool PlayerDesktop::waitForLog(const std::string& text, std::size_t count, std::chrono::milliseconds limit) const {
    return testsupport::waitUntil([&] { return copy_.count(text) >= count; }, limit);
}

// The pane lies between the caption (y 35) and the control row (from y 723). That makes it 688
// high with its middle at y 379, so the area is x 392 to 632 and y 299 to 459.
Area PlayerDesktop::paneMiddle() {
    const int paneBottom = kHeight - kControlRow;
    const int paneHeight = paneBottom - kCaption;
    return {kWidth / 2 - 120, kCaption + paneHeight / 2 - 80, kWidth / 2 + 120, kCaption + paneHeight / 2 + 80};
}

Area PlayerDesktop::playInfo() { return {360, kHeight - 40, 760, kHeight - 12}; }

Area PlayerDesktop::timeText() { return {kWidth - 165, kHeight - 40, kWidth - 5, kHeight - 5}; }

// fraction 0 gives x 5, fraction 1 gives x 1018 (the last slider pixel), and fraction 0.5 gives 5
// + 506 = 511.
int PlayerDesktop::sliderX(double fraction) { return kSliderLeft + static_cast<int>(fraction * (kSliderWidth - 1)); }

// Takes the thumb as the run of near-white pixels on the slider's row and returns the middle
// between the first and last of them.
int PlayerDesktop::thumbX() const {
    const auto shot = screen();
    int first = -1, last = -1;
    for (int x = kSliderLeft; x < kSliderLeft + kSliderWidth; ++x) {
        if (!testsupport::colourNear(shot.at(x, kSliderY), 0xFFFFFF, 50)) continue;
        if (first < 0) first = x;
        last = x;
    }
    return first < 0 ? -1 : (first + last) / 2;
}

bool PlayerDesktop::dragThumbTo(double fraction) const {
    const int seen = thumbX();
    // Gives up when no thumb is seen or when progress does not move it within 5 s.
    if (seen < 0 || !testsupport::waitUntil([&] { return thumbX() != seen; }, std::chrono::milliseconds(5000)))
        return false;
    const int thumb = thumbX();
    const std::string y = " " + std::to_string(kSliderY);
    const int target = sliderX(fraction);
    // Each step waits for what the user would see first: the press taken by the window, the
    // thumb following the pointer.
    const auto thumbNear = [&](int x) {
        return testsupport::waitUntil([&] { return std::abs(thumbX() - x) <= 8; }, kLimit);
    };
    // One more than the presses already logged, so the wait matches this press and not an earlier
    // one.
    const std::size_t presses = copy_.count("Enter Func CMainWindow::OnPlaySliderBarLButtonDown") + 1;
    bool ok = testsupport::xdotool("mousemove " + std::to_string(thumb) + y + " mousedown 1") &&
              waitForLog("Enter Func CMainWindow::OnPlaySliderBarLButtonDown", presses);
    // Moving halfway first and waiting each time for the thumb to follow within 8 pixels keeps the
    // drag in step with the window.
    ok = ok && testsupport::xdotool("mousemove " + std::to_string((thumb + target) / 2) + y) &&
         thumbNear((thumb + target) / 2);
    ok = ok && testsupport::xdotool("mousemove " + std::to_string(target) + y) && thumbNear(target);
    // The release is sent before ok is checked, so the button is let go even after a failed step.
    return testsupport::xdotool("mouseup 1") && ok;
}

double PlayerDesktop::colouredShare(const Area& area) const {
    const auto shot = screen();
    std::size_t coloured = 0, all = 0;
    // Samples every second pixel in each direction, so a 240 by 160 area gives 9600 samples. An
    // empty area gives 0.
    for (int y = area.top; y < area.bottom; y += 2)
        for (int x = area.left; x < area.right; x += 2, ++all) coloured += !grey(shot.at(x, y));
    return all ? static_cast<double>(coloured) / all : 0.0;
}

std::uint32_t PlayerDesktop::mainColour(const Area& area) const {
    const auto shot = screen();
    std::map<std::uint32_t, std::size_t> buckets;
    for (int y = area.top; y < area.bottom; y += 4)
        for (int x = area.left; x < area.right; x += 4) ++buckets[shot.at(x, y) & 0xC0C0C0];
    const auto most = std::max_element(buckets.begin(), buckets.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == buckets.end() ? 0 : most->first;
}

std::vector<std::uint32_t> PlayerDesktop::pixels(const Area& area) const {
    const auto shot = screen();
    std::vector<std::uint32_t> out;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) out.push_back(shot.at(x, y));
    return out;
}

std::size_t PlayerDesktop::textPixels(const Area& area) const {
    std::size_t bright = 0;
    for (std::uint32_t pixel : pixels(area))
        bright += std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF}) > 0x70;
    return bright;
}

std::size_t PlayerDesktop::soundBytes() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(sound_.file("sound.raw"), error);
    // Before the driver has created the file, the size counts as 0.
    return error ? 0 : static_cast<std::size_t>(size);
}

bool PlayerDesktop::soundHeard() const {
    const auto samples = soundSamples();
    return std::any_of(samples.begin(), samples.end(), [](std::int16_t nSample) { return nSample > 1000 || nSample < -1000; });
}

bool PlayerDesktop::confirmExit() const { return testsupport::confirmExitWithOk(probe_, copy_, kWidth, kHeight, kLimit); }

std::vector<std::int16_t> PlayerDesktop::soundSamples() const {
    const std::string bytes = testsupport::readFile(sound_.file("sound.raw"));
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // An odd trailing byte is left out, and the bytes are read in the host's byte order.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace e2e
