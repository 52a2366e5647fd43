// The course reader playing real courses of short clips in real time, with a recording frame
// callback: clip order and wrap-around, seeks, pause and resume (also while a clip change is
// held up), stop during a seek, a held-up receiver, release, clip failures, the pictures across
// clip changes as the engine's decoder makes them, and the rate handed on with the audio,
// checked against FAAD2's own output.
#include "engine/CDecoder.h"
#include "player/course/CMp4Reader.h"
#include "player/shell/CLog.h"
#include "tests/support/CourseFolder.h"
#include "tests/support/LogReader.h"
#include "tests/support/MediaClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <neaacdec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ClipSpec;
using testsupport::CourseClip;
using testsupport::makeClip;
using testsupport::TempDir;

struct Recorded {
    int stream, audio, time, size, rate, width, height;
    bool idr;
    std::vector<unsigned char> data;
    // The stand-in sound output's time heard when the frame came (INT_MIN: no sound heard).
    int heard = INT_MIN;
};

bool HasIdrSlice(const unsigned char* p, int n) {
    for (int i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 5) return true;
    return false;
}

// Everything the reader hands on, in arrival order. The callback is a plain function, so the
// recorder is process-wide.
class Recorder {
public:
    static Recorder& Get() {
        static Recorder s_Recorder;
        return s_Recorder;
    }

    static int Callback(int nStream, int bAudio, int nTime, const unsigned char* pData, int nSize, int nRate,
                        int nWidth, int nHeight) {
        Recorded r{nStream, bAudio, nTime, nSize, nRate, nWidth, nHeight, !bAudio && HasIdrSlice(pData, nSize), {}};
        r.data.assign(pData, pData + nSize);
        Recorder& self = Get();
        if (bAudio) std::this_thread::sleep_for(std::chrono::milliseconds(self.m_nAudioDelayMs.load()));
        std::unique_lock lock(self.m_Mutex);
        // A held-up receiver: the first picture waits until the test lets it go.
        if (!bAudio) self.m_Changed.wait(lock, [&] { return !self.m_bHoldVideo; });
        if (self.m_nOutputDelayMs >= 0) {
            if (bAudio) {
                if (self.m_nSoundEnd == INT_MIN) {
                    self.m_SoundStart = std::chrono::steady_clock::now();
                    self.m_nSoundStartTime = nTime;
                }
                self.m_nSoundEnd = nTime + 1024 * 1000 / nRate;
            } else {
                r.heard = self.HeardLocked();
            }
        }
        self.m_Frames.push_back(std::move(r));
        self.m_Changed.notify_all();
        return 1;
    }

    // The course events, as (event, clip) pairs in arrival order.
    static void EventCallback(int /*nStream*/, int nEvent, int nClip) {
        Recorder& self = Get();
        std::lock_guard lock(self.m_Mutex);
        self.m_Events.emplace_back(nEvent, nClip);
        self.m_Changed.notify_all();
    }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard lock(m_Mutex);
        return m_Events;
    }
    bool WaitForEvents(std::size_t nCount, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] { return m_Events.size() >= nCount; });
    }

    // A stand-in for the engine's sound output (the engine itself cannot be driven by the
    // reader's test): from the first sound frame on it plays in real time, nDelayMs behind
    // (a device with a long buffer), and reports what it holds as the engine does. At a speed
    // other than 100 % it plays the sound stretched to that speed, and tells what it holds in
    // its output's milliseconds, as the engine does.
    void PlaySoundWithDelay(int nDelayMs, int nSpeed = 100) {
        std::lock_guard lock(m_Mutex);
        m_nOutputDelayMs = nDelayMs;
        m_nOutputSpeed = nSpeed;
    }
    static int HeldSound(int /*nStream*/) {
        Recorder& self = Get();
        std::lock_guard lock(self.m_Mutex);
        const int nHeard = self.HeardLocked();
        return nHeard == INT_MIN ? -1 : (self.m_nSoundEnd - nHeard) * 100 / self.m_nOutputSpeed;
    }

    void Clear() {
        std::lock_guard lock(m_Mutex);
        m_Frames.clear();
        m_Events.clear();
        m_nOutputDelayMs = -1;
        m_nOutputSpeed = 100;
        m_nSoundEnd = INT_MIN;
        m_nAudioDelayMs = 0;
        m_bHoldVideo = false;
    }

    void HoldVideo(bool bHold) {
        std::lock_guard lock(m_Mutex);
        m_bHoldVideo = bHold;
        m_Changed.notify_all();
    }

    // Each audio frame handed on takes this long: a starved machine, where the reading falls
    // behind the clock.
    void SetAudioDelay(int nMs) { m_nAudioDelayMs = nMs; }

    std::vector<Recorded> Video() { return Select(0); }
    std::vector<Recorded> Audio() { return Select(1); }
    std::size_t VideoCount() { return Video().size(); }

    // Waits (bounded) until the video frames meet the condition.
    bool WaitForVideo(const std::function<bool(const std::vector<Recorded>&)>& done,
                      std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] { return done(SelectLocked(0)); });
    }
    bool WaitForAudio(const std::function<bool(const std::vector<Recorded>&)>& done,
                      std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] { return done(SelectLocked(1)); });
    }

private:
    std::vector<Recorded> Select(int bAudio) {
        std::lock_guard lock(m_Mutex);
        return SelectLocked(bAudio);
    }
    std::vector<Recorded> SelectLocked(int bAudio) const {
        std::vector<Recorded> out;
        for (const Recorded& r : m_Frames)
            if (r.audio == bAudio) out.push_back(r);
        return out;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Recorded> m_Frames;
    std::vector<std::pair<int, int>> m_Events;
    // The stand-in output's time heard now; INT_MIN before its first sound or once it ran dry.
    int HeardLocked() const {
        if (m_nOutputDelayMs < 0 || m_nSoundEnd == INT_MIN) return INT_MIN;
        const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   m_SoundStart);
        const int nHeard =
            m_nSoundStartTime + static_cast<int>(played.count() - m_nOutputDelayMs) * m_nOutputSpeed / 100;
        return nHeard < m_nSoundStartTime || nHeard >= m_nSoundEnd ? INT_MIN : nHeard;
    }

    std::atomic<int> m_nAudioDelayMs{0};
    bool m_bHoldVideo = false;
    int m_nOutputDelayMs = -1;
    int m_nOutputSpeed = 100;
    int m_nSoundEnd = INT_MIN;
    int m_nSoundStartTime = 0;
    std::chrono::steady_clock::time_point m_SoundStart;
};

// A clip whose opening waits for the test: its file in the course is a named pipe, and the
// clip's bytes go in only when Open is called. The clip must have its index first (faststart):
// a pipe cannot be read backwards.
class HeldClip {
public:
    HeldClip(const std::string& clip, const std::string& target) : m_Clip(clip), m_Target(target) {
        std::filesystem::remove(target);
        if (mkfifo(target.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + target);
        // A reader that closes the pipe early must not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~HeldClip() {
        if (m_Writer.joinable()) {
            m_Writer.join();
            return;
        }
        // Never opened (the test failed before): a reader waiting in the pipe's open gets an
        // empty clip instead of waiting for ever.
        const int fd = ::open(m_Target.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    // Lets the reader's open go on: writes the clip into the pipe on a thread of its own.
    void Open() {
        m_Writer = std::thread([this] {
            std::ifstream in(m_Clip, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const int fd = ::open(m_Target.c_str(), O_WRONLY);
            if (fd < 0) return;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }

private:
    std::string m_Clip, m_Target;
    std::thread m_Writer;
};

// The threads of this process.
std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The first frame from index `from` on whose time does not follow its predecessor by one
// frame interval: where a seek or clip wrap shows in the sequence. -1 when there is none.
int FindJump(const std::vector<Recorded>& v, std::size_t from, int nStep = 40) {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < v.size(); ++i)
        if (v[i].time != v[i - 1].time + nStep) return static_cast<int>(i);
    return -1;
}

// Frames from index `from` on follow each other by one frame interval, `count` of them at least.
::testing::AssertionResult Contiguous(const std::vector<Recorded>& v, std::size_t from, std::size_t count) {
    if (v.size() < from + count) return ::testing::AssertionFailure() << "only " << v.size() - from << " frames";
    for (std::size_t i = from + 1; i < from + count; ++i)
        if (v[i].time != v[i - 1].time + 40)
            return ::testing::AssertionFailure() << "time " << v[i].time << " after " << v[i - 1].time;
    return ::testing::AssertionSuccess();
}

// The pictures from course time nFrom on, each checked to come while the stand-in output
// was heard at most nEarly ms before and nLate ms after its time; how many were checked.
int PicturesWithTheirSound(const std::vector<Recorded>& video, int nFrom, int nEarly, int nLate) {
    int nChecked = 0;
    for (const Recorded& r : video) {
        if (r.time < nFrom) continue;
        EXPECT_NE(r.heard, INT_MIN) << "no sound heard at picture " << r.time;
        EXPECT_GE(r.heard, r.time - nEarly) << "picture " << r.time << " ahead of its sound";
        EXPECT_LE(r.heard, r.time + nLate) << "picture " << r.time << " behind its sound";
        ++nChecked;
    }
    return nChecked;
}

class CMp4ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLog::GetInstance()->SetLevel(1);
        m_LogStart = testsupport::logMark();
        Recorder::Get().Clear();
    }

    static ClipSpec Clip(double seconds, const std::string& background) {
        ClipSpec spec;
        spec.seconds = seconds;
        spec.width = 160;
        spec.height = 120;
        spec.background = background;
        return spec;
    }

    // Lays out the course (clip count = number of clips unless given) and opens its first clip.
    void OpenCourse(const std::vector<CourseClip>& clips, int nClipCount = -1) {
        testsupport::makeCourse(m_Dir.path(), clips);
        m_Reader.Init();
        m_Reader.SetCallback(&Recorder::Callback);
        m_Reader.SetEventCallback(&Recorder::EventCallback);
        ASSERT_TRUE(m_Reader.SetMp4Info(m_Dir.path().c_str(), 0, nClipCount < 0 ? int(clips.size()) : nClipCount));
        ASSERT_TRUE(m_Reader.Open(m_nRate, m_nWidth, m_nHeight));
    }

    // Whether the log gained the text during this test.
    bool LogHas(const std::string& text) const {
        return testsupport::logTextSince(m_LogStart).find(text) != std::string::npos;
    }
    // How often the log gained the text during this test.
    int LogCount(const std::string& text) const {
        const std::string log = testsupport::logTextSince(m_LogStart);
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool WaitForLog(const std::string& text, int nTimes = 1) const {
        return testsupport::waitUntil([&] { return LogCount(text) >= nTimes; }, 20s);
    }

    // A clip with its index first, so that it can be read from a pipe.
    static std::string FastStartClip(double seconds, const std::string& background) {
        ClipSpec spec = Clip(seconds, background);
        spec.extra = "-movflags +faststart";
        return makeClip(spec);
    }

    testsupport::LogMark m_LogStart;
    TempDir m_Dir;
    CMp4Reader m_Reader;
    int m_nRate = 0, m_nWidth = 0, m_nHeight = 0;
};

TEST_F(CMp4ReaderTest, PlaysEveryClipInOrderAndWrapsToTheFirst) {
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {makeClip(Clip(1, "blue")), 1}});
    EXPECT_EQ(m_nWidth, 160);
    EXPECT_EQ(m_nHeight, 120);
    EXPECT_EQ(m_nRate, 48000);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) {
        const int jump = FindJump(v, 0);
        return jump > 0 && v.size() >= static_cast<std::size_t>(jump) + 5;
    }));
    const std::vector<Recorded> video = Recorder::Get().Video();
    const int jump = FindJump(video, 0);
    // Every frame of the course, on the course time line, then clip 1_1 again from 0.
    EXPECT_EQ(jump, 75);
    EXPECT_EQ(video.front().time, 0);
    EXPECT_EQ(video[jump - 1].time, 2960);
    EXPECT_EQ(video[jump].time, 0);
    EXPECT_TRUE(video.front().idr);
    for (const Recorded& r : video) {
        EXPECT_EQ(r.stream, 0);
        EXPECT_EQ(r.width, 160);
        EXPECT_EQ(r.rate, 48000);
    }
    const std::vector<Recorded> audio = Recorder::Get().Audio();
    ASSERT_GT(audio.size(), 100u);
    // Audio times stay on each clip's own time line.
    for (const Recorded& r : audio) {
        EXPECT_LT(r.time, 2100);
        EXPECT_EQ(r.data[0], 0xFF);
    }
    EXPECT_EQ(m_Reader.GetClipIndex(), 0);
}

TEST_F(CMp4ReaderTest, SeeksWithinAndAcrossClipsFromTheKeyFrameOn) {
    struct Case {
        int target, firstTime, clip;
    };
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {makeClip(Clip(2, "green")), 2}, {makeClip(Clip(2, "blue")), 2}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    // Within clip 0, to clip 2, back to clip 1, within clip 1, and beyond the end of the course.
    for (const Case& c : {Case{1, 1000, 0}, Case{5, 5000, 2}, Case{3, 3000, 1}, Case{2, 2000, 1}, Case{100, 0, 0}}) {
        SCOPED_TRACE("seek to " + std::to_string(c.target));
        const std::size_t before = Recorder::Get().VideoCount();
        ASSERT_TRUE(m_Reader.Seek(c.target));
        ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
            const int jump = FindJump(v, before);
            return jump > 0 && v.size() >= static_cast<std::size_t>(jump) + 10;
        })) << "no jump after the seek";
        const std::vector<Recorded> video = Recorder::Get().Video();
        const int jump = FindJump(video, before);
        EXPECT_EQ(video[jump].time, c.firstTime);
        EXPECT_TRUE(video[jump].idr);
        EXPECT_TRUE(Contiguous(video, jump, 10));
        EXPECT_EQ(m_Reader.GetClipIndex(), c.clip);
        EXPECT_EQ(m_Reader.GetState(), 1);
    }
}

TEST_F(CMp4ReaderTest, TheLatestOfTwoQuickSeeksWins) {
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {makeClip(Clip(2, "green")), 2}, {makeClip(Clip(2, "blue")), 2}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    const std::size_t before = Recorder::Get().VideoCount();
    ASSERT_TRUE(m_Reader.Seek(1));
    ASSERT_TRUE(m_Reader.Seek(5));
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
        for (std::size_t i = before; i < v.size(); ++i)
            if (v[i].time == 5000) return v.size() >= i + 15;
        return false;
    })) << "the course never reached 5 s";
    const std::vector<Recorded> video = Recorder::Get().Video();
    std::size_t at = before;
    while (video[at].time != 5000) ++at;
    // Nothing after it went elsewhere.
    EXPECT_TRUE(Contiguous(video, at, video.size() - at));
    EXPECT_EQ(m_Reader.GetClipIndex(), 2);
}

TEST_F(CMp4ReaderTest, HandsOnNoVideoBeforeTheFirstKeyFrameAfterASeek) {
    // Key frames at 0, 2 and 4 s. In a transport stream a seek lands on the frame nearest the
    // target, here one inside the group of 2 s.
    ClipSpec spec = Clip(6, "navy");
    spec.keyint = 50;
    spec.container = "mpegts";
    spec.extra = "-muxdelay 0 -muxpreload 0";
    const std::string clip = makeClip(spec);
    {
        MediaReaderContext ctx;
        MediaResetContext(&ctx);
        ASSERT_EQ(MediaOpenInput(&ctx, clip.c_str()), 0);
        ASSERT_GE(MediaSeekTo(&ctx, 3000), 0);
        MediaFrame frame;
        do {
            MediaFreeFrame(&frame);
            ASSERT_EQ(MediaReadFrame(&ctx, &frame), 0);
        } while (frame.nAudio);
        EXPECT_EQ(frame.nKey, 0) << "the seek landed on a key frame: nothing to drop";
        MediaFreeFrame(&frame);
        MediaCloseInput(&ctx);
    }
    OpenCourse({{clip, 6}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    const std::size_t before = Recorder::Get().VideoCount();
    ASSERT_TRUE(m_Reader.Seek(3));
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
        for (std::size_t i = before; i < v.size(); ++i)
            if (v[i].time >= 2500) return v.size() >= i + 5;
        return false;
    }));
    const std::vector<Recorded> video = Recorder::Get().Video();
    std::size_t first = before;
    while (video[first].time < 2500) ++first;
    // The key frame of 4 s (the stream's times lie a few milliseconds after whole frames).
    EXPECT_GE(video[first].time, 4000);
    EXPECT_LT(video[first].time, 4040);
    EXPECT_TRUE(video[first].idr);
    EXPECT_TRUE(Contiguous(video, first, 5));
}

TEST_F(CMp4ReaderTest, SeekInABFrameClipHandsOnItsKeyFrameBeforeTimeZero) {
    ClipSpec spec = Clip(3, "purple");
    spec.profile = "high";
    spec.bframes = 2;
    OpenCourse({{makeClip(spec), 3}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 15; }));
    EXPECT_EQ(Recorder::Get().Video().front().time, -80);
    const std::size_t before = Recorder::Get().VideoCount();
    ASSERT_TRUE(m_Reader.Seek(0));
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
        const int jump = FindJump(v, before);
        return jump > 0 && v.size() >= static_cast<std::size_t>(jump) + 20;
    })) << "the key frame at -80 ms was dropped, and every frame after it";
    const std::vector<Recorded> video = Recorder::Get().Video();
    const int jump = FindJump(video, before);
    EXPECT_EQ(video[jump].time, -80);
    EXPECT_TRUE(video[jump].idr);
    EXPECT_TRUE(Contiguous(video, jump, 20));
}

TEST_F(CMp4ReaderTest, PauseAndResumeDropNoFrameForLateness) {
    OpenCourse({{makeClip(Clip(3, "olive")), 3}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 10; }));
    ASSERT_TRUE(m_Reader.Pause());
    EXPECT_EQ(m_Reader.GetState(), 2);
    const std::size_t paused = Recorder::Get().VideoCount();
    // A pause longer than the lateness limit: the time itself is what the test needs.
    std::this_thread::sleep_for(1500ms);
    // Nothing is read in the pause; what was read before it still goes out: at most the frame
    // in the queue and the one being handed on.
    EXPECT_LE(Recorder::Get().VideoCount() - paused, 2u) << "frames went on during the pause";
    ASSERT_TRUE(m_Reader.Resume());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) { return v.size() >= 50; }));
    EXPECT_EQ(FindJump(Recorder::Get().Video(), 0), -1);
    EXPECT_TRUE(Contiguous(Recorder::Get().Video(), 0, 50));
}

// A reader that cannot keep up with the clock (here: every audio frame takes 80 ms to hand on,
// so the clip is read at about a quarter of its speed) keeps showing pictures, at its own pace:
// a frame more than a second off the clock sets the clock anew at the next key frame instead of
// every later frame being dropped until the clip ends.
TEST_F(CMp4ReaderTest, AReaderFallingBehindTheClockKeepsShowingPictures) {
    OpenCourse({{makeClip(Clip(8, "navy")), 8}});
    Recorder::Get().SetAudioDelay(80);
    ASSERT_TRUE(m_Reader.Start());
    EXPECT_TRUE(Recorder::Get().WaitForVideo(
        [](const auto& v) { return !v.empty() && v.back().time >= 3000; }, 30s))
        << Recorder::Get().VideoCount() << " pictures, the last at "
        << (Recorder::Get().VideoCount() ? Recorder::Get().Video().back().time : -1) << " ms";
    m_Reader.Release();
}

TEST_F(CMp4ReaderTest, ReleaseDuringPlaybackEndsAllThreadsAndClosesTheClip) {
    OpenCourse({{makeClip(Clip(3, "teal")), 3}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    ASSERT_TRUE(m_Reader.Seek(2));
    m_Reader.Release();
    EXPECT_FALSE(m_Reader.IsOpened());
    // Every thread that hands frames on has ended: none can come after the release.
    EXPECT_TRUE(LogHas("Exit CMp4Reader::LoopRead"));
    EXPECT_TRUE(LogHas("Exit CMp4Reader::LoopSendVideo"));
    EXPECT_TRUE(LogHas("Exit CMp4Reader::LoopSendAudio"));
    m_Reader.Release();
    EXPECT_FALSE(m_Reader.Start());
    EXPECT_FALSE(m_Reader.Seek(1));
}

TEST_F(CMp4ReaderTest, AMissingClipAtAClipChangeStopsTheReader) {
    // The description names two clips; the second file is missing.
    OpenCourse({{makeClip(Clip(1, "maroon")), 1}, {makeClip(Clip(1, "lime")), 1}});
    std::filesystem::remove(m_Dir.file("resource/files/1_2.mp4"));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 25; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return LogHas("CMp4Reader::StartNewClip, OpenFile Err"); }, 10s));
    // What was read plays out, then the threads that hand frames on end: the first clip's 25
    // pictures are all there will be.
    EXPECT_TRUE(testsupport::waitUntil([&] { return LogHas("Exit CMp4Reader::LoopSendVideo"); }, 10s));
    EXPECT_EQ(Recorder::Get().VideoCount(), 25u);
    // Once they have played out, the course has ended.
    ASSERT_TRUE(Recorder::Get().WaitForEvents(1));
    EXPECT_EQ(Recorder::Get().Events(), (std::vector<std::pair<int, int>>{{COURSE_ENDED, -1}}));
    EXPECT_FALSE(m_Reader.Stop());
}

// A clip cut off half-way (its index never written) cannot be opened: the course goes on with
// the clip after it, at that clip's course time, and says which clip it left out.
TEST_F(CMp4ReaderTest, ATruncatedClipIsLeftOutAndTheNextOnePlays) {
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {makeClip(Clip(2, "green")), 2}, {makeClip(Clip(2, "blue")), 2}});
    const std::string truncated = m_Dir.file("resource/files/1_2.mp4");
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 60; }));
    const std::vector<Recorded> video = Recorder::Get().Video();
    // The first clip whole, then the third from its start at 4 s.
    EXPECT_TRUE(Contiguous(video, 0, 50));
    EXPECT_EQ(video[49].time, 1960);
    EXPECT_EQ(video[50].time, 4000);
    EXPECT_TRUE(video[50].idr);
    EXPECT_TRUE(Contiguous(video, 50, 10));
    EXPECT_EQ(LogCount("CMp4Reader::StartNewClip, OpenFile Err"), 1);
    EXPECT_TRUE(LogHas("CMp4Reader::StartNewClip, Skip Unreadable Clip " + truncated));
    EXPECT_EQ(Recorder::Get().Events(), (std::vector<std::pair<int, int>>{{COURSE_CLIP_SKIPPED, 1}}));
    EXPECT_EQ(m_Reader.GetState(), 1);
    EXPECT_TRUE(m_Reader.IsOpened());
}

// A seek into a clip that cannot be read lands at the start of the next readable one; a seek
// into unreadable clips up to the course's end ends the course.
TEST_F(CMp4ReaderTest, ASeekIntoAnUnreadableClipLandsAtTheNextReadableOne) {
    OpenCourse({{makeClip(Clip(2, "red")), 2},
                {makeClip(Clip(2, "green")), 2},
                {makeClip(Clip(2, "blue")), 2},
                {makeClip(Clip(2, "navy")), 2}});
    for (const char* pClip : {"resource/files/1_2.mp4", "resource/files/1_4.mp4"})
        std::filesystem::resize_file(m_Dir.file(pClip), std::filesystem::file_size(m_Dir.file(pClip)) / 2);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    const std::size_t before = Recorder::Get().VideoCount();
    ASSERT_TRUE(m_Reader.Seek(3));
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
        const int jump = FindJump(v, before);
        return jump > 0 && v.size() >= static_cast<std::size_t>(jump) + 5;
    }));
    const std::vector<Recorded> video = Recorder::Get().Video();
    const int jump = FindJump(video, before);
    EXPECT_EQ(video[jump].time, 4000);
    EXPECT_TRUE(Contiguous(video, jump, 5));
    ASSERT_TRUE(m_Reader.Seek(7));
    ASSERT_TRUE(Recorder::Get().WaitForEvents(2));
    EXPECT_EQ(Recorder::Get().Events(),
              (std::vector<std::pair<int, int>>{{COURSE_CLIP_SKIPPED, 1}, {COURSE_ENDED, -1}}));
    EXPECT_FALSE(m_Reader.IsOpened());
    EXPECT_FALSE(m_Reader.Stop());
}

TEST_F(CMp4ReaderTest, StopAfterASeekToAMissingClipReleasesTheThreads) {
    OpenCourse({{makeClip(Clip(2, "silver")), 2}, {makeClip(Clip(2, "gray")), 2}});
    std::filesystem::remove(m_Dir.file("resource/files/1_2.mp4"));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    ASSERT_TRUE(m_Reader.Seek(3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_Reader.IsOpened(); }, 10s));
    EXPECT_EQ(m_Reader.GetState(), 2);
    // The clip is closed, yet the read thread waits in the pause: the stop ends it all the same.
    EXPECT_FALSE(m_Reader.Stop());
    EXPECT_TRUE(LogHas("Exit CMp4Reader::LoopRead"));
    EXPECT_TRUE(LogHas("Exit CMp4Reader::Stop, File Not Open"));

    // A new start on the same reader plays alone.
    Recorder::Get().Clear();
    m_Reader.Init();
    m_Reader.SetCallback(&Recorder::Callback);
    ASSERT_TRUE(m_Reader.SetMp4Info(m_Dir.path().c_str(), 0, 1));
    ASSERT_TRUE(m_Reader.Open(m_nRate, m_nWidth, m_nHeight));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 20; }));
    EXPECT_TRUE(Contiguous(Recorder::Get().Video(), 0, 20));
}

// While the next clip is being opened (held up here), a seek into a third clip is carried
// out, not refused: the course goes on from the seek target, and nothing of the clip that was
// being opened is handed on.
TEST_F(CMp4ReaderTest, ASeekDuringAClipChangeLands) {
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {FastStartClip(2, "green"), 2}, {makeClip(Clip(2, "blue")), 2}});
    HeldClip held(FastStartClip(2, "green"), m_Dir.file("resource/files/1_2.mp4"));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(WaitForLog("Enter CMp4Reader::StartNewClip"));
    ASSERT_TRUE(m_Reader.Seek(5));
    held.Open();
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i].time == 5000) return v.size() >= i + 10;
        return false;
    })) << "the seek was lost";
    const std::vector<Recorded> video = Recorder::Get().Video();
    std::size_t at = 0;
    while (video[at].time != 5000) ++at;
    for (std::size_t i = 0; i < at; ++i) EXPECT_LT(video[i].time, 2000) << "a picture of the clip being opened";
    EXPECT_TRUE(video[at].idr);
    EXPECT_TRUE(Contiguous(video, at, 10));
    EXPECT_EQ(m_Reader.GetClipIndex(), 2);
    EXPECT_EQ(m_Reader.GetState(), 1);
}

// A pause while the next clip is being opened holds: nothing is handed on once the change is
// done; the resume goes on with the next picture, none lost across the change.
TEST_F(CMp4ReaderTest, APauseDuringAClipChangePauses) {
    OpenCourse({{makeClip(Clip(2, "red")), 2}, {FastStartClip(2, "green"), 2}});
    HeldClip held(FastStartClip(2, "green"), m_Dir.file("resource/files/1_2.mp4"));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(WaitForLog("Enter CMp4Reader::StartNewClip"));
    ASSERT_TRUE(m_Reader.Pause()) << "the pause was refused";
    // One picture may be on its way to the receiver as the pause comes.
    const std::size_t paused = Recorder::Get().VideoCount() + 1;
    held.Open();
    ASSERT_TRUE(WaitForLog("Exit CMp4Reader::StartNewClip"));
    EXPECT_EQ(m_Reader.GetState(), 2);
    EXPECT_LE(Recorder::Get().VideoCount(), paused) << "pictures went on during the pause";
    ASSERT_TRUE(m_Reader.Resume());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 80; }));
    // Both clips, on the course time line, one after the other.
    EXPECT_TRUE(Contiguous(Recorder::Get().Video(), 0, 80));
}

// A stop while a seek into another clip waits for that clip to open: once the stop returns,
// no thread of the reader is left, nothing was started again, and the state is stopped.
TEST_F(CMp4ReaderTest, StopDuringASeekIntoAnotherClipLeavesNoThread) {
    OpenCourse({{makeClip(Clip(4, "red")), 4}, {FastStartClip(2, "green"), 2}});
    HeldClip held(FastStartClip(2, "green"), m_Dir.file("resource/files/1_2.mp4"));
    // A first thread made and ended before the count: a sanitizer's runtime starts a helper
    // thread of its own with the process's first thread.
    std::thread([] {}).join();
    const std::size_t threadsBefore = ThreadCount();
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 5; }));
    ASSERT_TRUE(m_Reader.Seek(5));
    ASSERT_TRUE(WaitForLog("Enter CMp4Reader::StartNewClip"));
    // The clip opens only once the stop has begun.
    std::thread opener([&] {
        if (WaitForLog("Enter CMp4Reader::Stop")) held.Open();
    });
    m_Reader.Stop();
    opener.join();
    EXPECT_EQ(m_Reader.GetState(), 0);
    EXPECT_FALSE(m_Reader.IsOpened());
    for (const char* pExit : {"Exit CMp4Reader::LoopRead", "Exit CMp4Reader::LoopSendAudio",
                              "Exit CMp4Reader::LoopSendVideo"})
        EXPECT_EQ(LogCount(pExit), 1) << pExit;
    EXPECT_EQ(LogCount("Enter CMp4Reader::LoopSendVideo"), 1) << "threads started again";
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// A receiver that holds up the first picture while the clock runs on: the pictures that are
// late by then are handed on at once and in order, none dropped.
TEST_F(CMp4ReaderTest, AHeldUpReaderHandsOnTheLateFramesInOrder) {
    OpenCourse({{makeClip(Clip(4, "olive")), 4}});
    Recorder::Get().HoldVideo(true);
    ASSERT_TRUE(m_Reader.Start());
    // Sound goes on with the clock: once it reached 800 ms, the pictures up to about half a
    // second are late.
    ASSERT_TRUE(Recorder::Get().WaitForAudio([](const auto& a) { return !a.empty() && a.back().time >= 800; }))
        << "the reading stopped with the held picture";
    EXPECT_EQ(Recorder::Get().VideoCount(), 0u);
    Recorder::Get().HoldVideo(false);
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 50; }));
    const std::vector<Recorded> video = Recorder::Get().Video();
    EXPECT_EQ(video.front().time, 0);
    EXPECT_TRUE(Contiguous(video, 0, 50));
}

// With a sound output that plays a quarter of a second behind what it is given, the pictures
// come to follow the sound heard: after a few seconds of easing over, each picture is handed
// on as its own time is heard (a frame interval early at most), never ahead of its sound.
TEST_F(CMp4ReaderTest, PicturesFollowTheSoundBeingHeard) {
    OpenCourse({{makeClip(Clip(9, "teal")), 9}});
    m_Reader.SetHeldSoundCallback(&Recorder::HeldSound);
    Recorder::Get().PlaySoundWithDelay(250);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return !v.empty() && v.back().time >= 8000; }));
    m_Reader.Release();
    EXPECT_GE(PicturesWithTheirSound(Recorder::Get().Video(), 6000, 40, 60), 40);
}

// At twice the speed the clock runs two course seconds a second: pictures still come with the
// sound of a stand-in output that plays it stretched to twice the speed (so it would run dry
// behind a clock at the normal speed) and tells what it holds in its own, output milliseconds.
TEST_F(CMp4ReaderTest, AtTwiceTheSpeedPicturesFollowTheStretchedSound) {
    OpenCourse({{makeClip(Clip(20, "teal")), 20}});
    m_Reader.SetHeldSoundCallback(&Recorder::HeldSound);
    ASSERT_TRUE(m_Reader.SetSpeed(200));
    EXPECT_FALSE(m_Reader.SetSpeed(201));
    EXPECT_EQ(m_Reader.GetSpeed(), 200);
    Recorder::Get().PlaySoundWithDelay(200, 200);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return !v.empty() && v.back().time >= 19000; }));
    m_Reader.Release();
    EXPECT_GE(PicturesWithTheirSound(Recorder::Get().Video(), 12000, 80, 120), 150);
    EXPECT_TRUE(Contiguous(Recorder::Get().Video(), 0, 475));
}

// At twice the speed a pause stops the clock where it is (no picture after it is late, none
// dropped) and a seek lands on its key frame and plays on from there.
TEST_F(CMp4ReaderTest, PauseAndSeekLandAtTwiceTheSpeed) {
    OpenCourse({{makeClip(Clip(12, "olive")), 12}});
    ASSERT_TRUE(m_Reader.SetSpeed(200));
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 10; }));
    ASSERT_TRUE(m_Reader.Pause());
    // A pause longer than the lateness limit at this speed: the time itself is what the test needs.
    std::this_thread::sleep_for(1700ms);
    ASSERT_TRUE(m_Reader.Resume());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) { return v.size() >= 60; }));
    EXPECT_EQ(FindJump(Recorder::Get().Video(), 0), -1);
    EXPECT_TRUE(Contiguous(Recorder::Get().Video(), 0, 60));

    const std::size_t nBefore = Recorder::Get().VideoCount();
    ASSERT_TRUE(m_Reader.Seek(8));
    ASSERT_TRUE(Recorder::Get().WaitForVideo([&](const auto& v) {
        return v.size() >= nBefore + 30 && v.back().time >= 8000 + 29 * 40;
    }));
    m_Reader.Release();
    const std::vector<Recorded> video = Recorder::Get().Video();
    std::size_t nLanded = nBefore;
    while (nLanded < video.size() && video[nLanded].time < 8000) ++nLanded;
    ASSERT_LT(nLanded, video.size());
    EXPECT_EQ(video[nLanded].time, 8000);
    EXPECT_TRUE(video[nLanded].idr);
    EXPECT_TRUE(Contiguous(video, nLanded, 30));
}

// The pictures handed on across two clip changes, decoded in order by the engine's decoder
// slot with the real plug-in: the picture numbers burnt into the clips run on without a gap.
TEST_F(CMp4ReaderTest, PictureNumbersRunOnAcrossClipChanges) {
    const char* pProgramDir = std::getenv("CORVISTO_PROGRAM_DIR");
    ASSERT_TRUE(pProgramDir && *pProgramDir) << "CORVISTO_PROGRAM_DIR names no program folder";
    setenv("OMBRIX_PLUGIN_DIR", pProgramDir, 1);
    // Clip k shows pictures 25k to 25k + 24, each as a plain picture of luma 16 + 3 x number.
    std::vector<CourseClip> clips;
    for (int k = 0; k < 3; ++k) {
        ClipSpec spec = Clip(1, "gray");
        spec.extra = "-vf 'format=yuv420p,geq=lum=16+3*(N+" + std::to_string(25 * k) + "):cb=128:cr=128'";
        clips.push_back({makeClip(spec), 1});
    }
    OpenCourse(clips);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 70; }));
    m_Reader.Release();
    CDecoder decoder;
    ASSERT_EQ(decoder.Open(FENWA_TYPE_H264, m_nWidth, m_nHeight, 0, nullptr, 0), 0);
    std::vector<int> numbers;
    for (const Recorded& r : Recorder::Get().Video()) {
        int32_t iOutLen = 0;
        const uint8_t* pPicture = decoder.Decode(r.data.data(), static_cast<int>(r.data.size()), &iOutLen);
        if (!pPicture) continue;
        long long nSum = 0;
        for (int i = 0; i < m_nWidth * m_nHeight; ++i) nSum += pPicture[i];
        numbers.push_back(static_cast<int>((static_cast<double>(nSum) / (m_nWidth * m_nHeight) - 16) / 3 + 0.5));
    }
    ASSERT_GE(numbers.size(), 70u);
    for (std::size_t i = 0; i < 70; ++i) ASSERT_EQ(numbers[i], static_cast<int>(i)) << "picture " << i;
}

// Decodes the recorded ADTS frames the way the engine does (configuration from the header,
// raw frames to FAAD2); gives the decoder's output rate and the PCM of the first channel.
int DecodeWithFaad(const std::vector<Recorded>& audio, std::vector<short>& pcm) {
    const std::vector<unsigned char>& first = audio.front().data;
    const unsigned char profile = first[2] >> 6, rateIndex = (first[2] >> 2) & 15;
    const unsigned char channels = ((first[2] & 1) << 2) | (first[3] >> 6);
    unsigned char asc[2] = {static_cast<unsigned char>(((profile + 1) << 3) | (rateIndex >> 1)),
                            static_cast<unsigned char>(((rateIndex & 1) << 7) | (channels << 3))};
    NeAACDecHandle hDecoder = NeAACDecOpen();
    unsigned long nRate = 0;
    unsigned char nChannels = 0;
    if (NeAACDecInit2(hDecoder, asc, 2, &nRate, &nChannels) < 0) {
        NeAACDecClose(hDecoder);
        return -1;
    }
    int nOutRate = 0;
    for (const Recorded& r : audio) {
        NeAACDecFrameInfo info{};
        auto* pSamples = static_cast<short*>(
            NeAACDecDecode(hDecoder, &info, const_cast<unsigned char*>(r.data.data()) + 7, r.data.size() - 7));
        if (info.error || info.samples == 0 || !pSamples) continue;
        nOutRate = static_cast<int>(info.samplerate);
        for (unsigned long i = 0; i < info.samples; i += info.channels) pcm.push_back(pSamples[i]);
    }
    NeAACDecClose(hDecoder);
    return nOutRate;
}

class CMp4ReaderRateTest : public CMp4ReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(CMp4ReaderRateTest, HandsOnTheRateOfTheDecodedSound) {
    const int nClipRate = GetParam();
    ClipSpec spec = Clip(2, "black");
    spec.audioRate = nClipRate;
    spec.toneHz = 1000;
    OpenCourse({{makeClip(spec), 2}});
    const int nExpected = nClipRate <= 24000 ? nClipRate * 2 : nClipRate;
    EXPECT_EQ(m_nRate, nExpected);
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 40; }));
    m_Reader.Release();
    const std::vector<Recorded> audio = Recorder::Get().Audio();
    ASSERT_GT(audio.size(), 20u);
    for (const Recorded& r : audio) ASSERT_EQ(r.rate, nExpected);

    std::vector<short> pcm;
    EXPECT_EQ(DecodeWithFaad(audio, pcm), nExpected);
    // Played at the handed rate, the tone keeps its pitch.
    ASSERT_GT(pcm.size(), static_cast<std::size_t>(nExpected / 2));
    int nCrossings = 0;
    for (std::size_t i = 1; i < pcm.size(); ++i) nCrossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    const double dPitch = nCrossings / 2.0 / (static_cast<double>(pcm.size()) / nExpected);
    EXPECT_NEAR(dPitch, 1000.0, 30.0);
}

INSTANTIATE_TEST_SUITE_P(ClipRates, CMp4ReaderRateTest, ::testing::Values(24000, 48000));

// Recording systems change the picture size and the sound rate between the clips of one
// course: each frame goes out with its own clip's size and rate, so the engine sets up anew.
TEST_F(CMp4ReaderTest, FramesCarryTheirOwnClipsPictureSizeAndRate) {
    ClipSpec large = Clip(1, "blue");
    large.width = 320;
    large.height = 240;
    large.audioRate = 44100;
    OpenCourse({{makeClip(Clip(1, "red")), 1}, {makeClip(large), 1}});
    ASSERT_TRUE(m_Reader.Start());
    ASSERT_TRUE(Recorder::Get().WaitForVideo([](const auto& v) { return v.size() >= 45; }));
    m_Reader.Release();
    const std::vector<Recorded> video = Recorder::Get().Video();
    for (std::size_t i = 0; i < 45; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(video[i].width, i < 25 ? 160 : 320);
        EXPECT_EQ(video[i].height, i < 25 ? 120 : 240);
    }
    std::vector<int> rates;
    for (const Recorded& r : Recorder::Get().Audio())
        if (rates.empty() || rates.back() != r.rate) rates.push_back(r.rate);
    EXPECT_EQ(rates, (std::vector<int>{48000, 44100}));
}

}  // namespace
