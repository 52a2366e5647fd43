// Plug-in discovery and choice with test plug-ins in a test plug-in folder, and the decoder
// slot driving the chosen plug-in.
#include "engine/CDecoder.h"
#include "engine/CDecoderManager.h"
#include "platform/system/DirectorySearch.h"
#include "platform/system/DynamicLibrary.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Plug-in folder for every test here; the manager and decoder find it through OMBRIX_PLUGIN_DIR,
// which SetUp sets before each test.
const std::string kChoiceFolder = std::string(ENGINE_TEST_PLUGIN_ROOT) + "/choice";

class DecoderManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Created before any manager exists, so the debug lines written while plug-ins are scanned
        // are captured.
        testsupport::DebugCapture::instance();
        setenv("OMBRIX_PLUGIN_DIR", kChoiceFolder.c_str(), 1);
    }
    // Unset so a folder set by one test, including the temporary one set in
    // FolderWithoutPluginsOpensNothing, does not carry over to the next.
    void TearDown() override { unsetenv("OMBRIX_PLUGIN_DIR"); }

    // The good plug-in the directory lists last: the one chosen for H.264.
    static std::string LaterGoodPlugin() {
        std::string strLast;
        // Each match overwrites strLast, so it ends as the last good name in findEntries order; it
        // stays empty if only the broken plug-in is found.
        for (const auto& entry : platform::findEntries(kChoiceFolder, "Fenwa_*.so"))
            if (entry.name != "Fenwa_broken.so") strLast = entry.name;
        return strLast;
    }

    // The plug-in file loaded a second time, to read its counters.
    static platform::DynamicLibrary Peek(const std::string& strName) {
        platform::DynamicLibrary library;
        // The library object is returned even when opening fails; the expectation only reports the
        // error text.
        EXPECT_TRUE(library.open(kChoiceFolder + "/" + strName)) << library.error();
        return library;
    }

    static int Counter(const platform::DynamicLibrary& library, const char* pszName) {
        int (*pCounter)() = nullptr;
        // -1 when the symbol is absent, so a missing counter cannot be mistaken for a real count
        // of 0.
        return library.bind(pszName, pCounter) ? pCounter() : -1;
    }
};

TEST_F(DecoderManagerTest, RegistersGoodPluginsAndSkipsOneWithoutStartDecode) {
    auto& capture = testsupport::DebugCapture::instance();
    const auto mark = capture.mark();
    CDecoderManager manager;
    // Two plug-ins: alpha and gamma, with the broken one left out.
    EXPECT_EQ(manager.Count(), 2);
    const std::string strLines = capture.textSince(mark);
    EXPECT_NE(strLines.find("Fenwa_alpha.so\n"), std::string::npos) << strLines;
    EXPECT_NE(strLines.find("Fenwa_gamma.so\n"), std::string::npos) << strLines;
    EXPECT_EQ(strLines.find("Fenwa_broken.so"), std::string::npos) << strLines;
    // 28 is the length of "#####exit CDecoderManager()\n" (27 characters plus the newline), so the
    // exit line must be the last text written since the mark.
    EXPECT_EQ(strLines.rfind("#####exit CDecoderManager()\n"), strLines.size() - 28) << strLines;
}

TEST_F(DecoderManagerTest, LaterPluginInDirectoryOrderWinsAndUnknownCodeFails) {
    CDecoderManager manager;
    PluginBinding binding;
    ASSERT_EQ(manager.Choose(FENWA_TYPE_H264, binding), 1);
    auto later = Peek(LaterGoodPlugin());
    int (*pTag)() = nullptr;
    // Binding the tag checks that the later file really is a test plug-in.
    ASSERT_TRUE(later.bind("TestPluginTag", pTag));
    FenwaIsRightMediaType pLaterIsRight = nullptr;
    ASSERT_TRUE(later.bind(FENWA_EXPORT_IS_RIGHT_MEDIA_TYPE, pLaterIsRight));
    // Equal addresses show that the binding points into the later plug-in rather than the earlier
    // one.
    EXPECT_EQ(binding.pIsRightMediaType, pLaterIsRight);

    PluginBinding none;
    // No registered plug-in handles AAC or the none type, so Choose gives 0 for both.
    EXPECT_EQ(manager.Choose(FENWA_TYPE_AAC, none), 0);
    EXPECT_EQ(manager.Choose(FENWA_TYPE_NONE, none), 0);
}

TEST_F(DecoderManagerTest, SlotDecodesThroughTheChosenPluginWithPaddedInput) {
    auto later = Peek(LaterGoodPlugin());
    int (*pTag)() = nullptr;
    ASSERT_TRUE(later.bind("TestPluginTag", pTag));
    CDecoder decoder;
    ASSERT_EQ(decoder.Open(FENWA_TYPE_H264, 64, 48, 0, nullptr, 0), 0);
    const uint8_t au[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    int32_t iOutLen = 0;
    const uint8_t* pPicture = decoder.Decode(au, sizeof au, &iOutLen);
    ASSERT_NE(pPicture, nullptr);
    // 64 * 48 * 3 / 2 = 4608 bytes, one 4:2:0 picture of the size given to Open.
    EXPECT_EQ(iOutLen, 64 * 48 * 3 / 2);
    // The first and last bytes carry the plug-in's tag, proving the picture came from it and
    // filled the whole buffer.
    EXPECT_EQ(pPicture[0], pTag());
    EXPECT_EQ(pPicture[iOutLen - 1], pTag());
    EXPECT_EQ(Counter(later, "TestPluginPaddingFaults"), 0);

    // Length 0 never reaches the plug-in; a frame without a picture gives nothing.
    const int nCalls = Counter(later, "TestPluginDecodeCalls");
    iOutLen = 0;
    EXPECT_EQ(decoder.Decode(au, 0, &iOutLen), nullptr);
    // An unchanged call count shows that Decode returned before reaching the plug-in.
    EXPECT_EQ(Counter(later, "TestPluginDecodeCalls"), nCalls);
    const uint8_t noPicture[] = {'N', 'O', 'P', 'I', 'C'};
    EXPECT_EQ(decoder.Decode(noPicture, sizeof noPicture, &iOutLen), nullptr);
    EXPECT_EQ(iOutLen, 0);
    // The no-picture input does reach the plug-in once, yet Decode gives null and resets the
    // length to 0.
    EXPECT_EQ(Counter(later, "TestPluginDecodeCalls"), nCalls + 1);
}

TEST_F(DecoderManagerTest, ReopeningReleasesTheFirstDecoder) {
    auto later = Peek(LaterGoodPlugin());
    const int nBefore = Counter(later, "TestPluginLiveInstances");
    {
        CDecoder decoder;
        ASSERT_EQ(decoder.Open(FENWA_TYPE_H264, 64, 48, 0, nullptr, 0), 0);
        EXPECT_EQ(Counter(later, "TestPluginLiveInstances"), nBefore + 1);
        ASSERT_EQ(decoder.Open(FENWA_TYPE_H264, 32, 32, 0, nullptr, 0), 0);
        // The count stays at one over the baseline, so the first instance was released before the
        // second was made.
        EXPECT_EQ(Counter(later, "TestPluginLiveInstances"), nBefore + 1);
        // A failed Open still releases the decoder already held.
        EXPECT_EQ(decoder.Open(FENWA_TYPE_AAC, 32, 32, 0, nullptr, 0), -1);
        EXPECT_EQ(Counter(later, "TestPluginLiveInstances"), nBefore);
    }
    EXPECT_EQ(Counter(later, "TestPluginLiveInstances"), nBefore);
}

TEST_F(DecoderManagerTest, FolderWithoutPluginsOpensNothing) {
    testsupport::TempDir empty;
    // The name matches the search pattern, but the file cannot be loaded, so it is not registered.
    empty.write("Fenwa_notalibrary.so", "not an ELF file");
    setenv("OMBRIX_PLUGIN_DIR", empty.path().c_str(), 1);
    CDecoderManager manager;
    EXPECT_EQ(manager.Count(), 0);
    CDecoder decoder;
    EXPECT_EQ(decoder.Open(FENWA_TYPE_H264, 64, 48, 0, nullptr, 0), -1);
    int32_t iOutLen = 0;
    const uint8_t au[] = {0, 0, 1, 0x65};
    // With no decoder open, Decode gives null.
    EXPECT_EQ(decoder.Decode(au, sizeof au, &iOutLen), nullptr);
}

}  // namespace
