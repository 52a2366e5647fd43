// One user's desktop for end-to-end runs of the built program: a private X server, a copy of
// the program folder whose log is the player's own, the player's sound written to a file by
// SDL's disk driver, and what the screen shows in the places a user looks at: the video pane,
// the play information text and the time text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/TempDir.h"
#include "tests/support/XWindowProbe.h"
#include "tests/support/XvfbServer.h"

namespace e2e {

// Generous: the sanitizer build of the player on a shared machine.
inline constexpr std::chrono::milliseconds kLimit{45000};

// A rectangle on the screen, right and bottom excluded.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class PlayerDesktop {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    PlayerDesktop();

    // Starts the player with a command and waits until its window takes hand-offs.
    std::unique_ptr<testsupport::ChildProcess> start(const std::vector<std::string>& arguments);
    // A later start: it hands its command over (or finds the player running) and ends.
    int startAgain(const std::vector<std::string>& arguments);

    const testsupport::ProgramCopy& program() const { return copy_; }
    std::size_t logCount(const std::string& text) const { return copy_.count(text); }
    bool waitForLog(const std::string& text, std::size_t count = 1,
                    std::chrono::milliseconds limit = kLimit) const;

    // The middle of the video pane (the picture is fitted into the pane, so its middle is
    // always picture), the play information text and the time text of the control row.
    static Area paneMiddle();
    static Area playInfo();
    static Area timeText();
    // The screen x of the middle of a point of the play slider at `fraction` of its length,
    // and the x of its thumb where the screen shows it (-1 when it shows none).
    static int sliderX(double fraction);
    int thumbX() const;
    // Drags the play slider's thumb to `fraction` of the slider as a user does: pressed right
    // after the progress moved it (so it stays where it is seen until it is held), moved,
    // released.
    bool dragThumbTo(double fraction) const;

    testsupport::Screenshot screen() const { return probe_.capture(); }
    // The share of pixels of `area` that are coloured (neither black, grey nor white).
    double colouredShare(const Area& area) const;
    // The colour most pixels of `area` are near (within 40 per channel).
    std::uint32_t mainColour(const Area& area) const;
    // The pixels of `area`, for telling whether a text changed.
    std::vector<std::uint32_t> pixels(const Area& area) const;
    // How many pixels of `area` are bright (a text drawn on the dark control row).
    std::size_t textPixels(const Area& area) const;
    bool saveScreen(const std::string& path) const { return probe_.savePng(path); }

    // The bytes SDL's disk driver has written and whether any sample of them is not silent.
    std::size_t soundBytes() const;
    bool soundHeard() const;
    // The samples SDL's disk driver has written so far (16-bit, interleaved stereo).
    std::vector<std::int16_t> soundSamples() const;

    // The close button, then OK in the exit confirmation (see testsupport::confirmExitWithOk).
    bool confirmExit() const;

private:
    testsupport::XvfbServer server_{kWidth, kHeight};
    testsupport::XWindowProbe probe_;
    testsupport::ProgramCopy copy_;
    testsupport::TempDir sound_;
    testsupport::TempDir state_;
};

}  // namespace e2e
