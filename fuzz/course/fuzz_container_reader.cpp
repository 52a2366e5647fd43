// Fuzz target: the container reader on an arbitrary file (seeded with generated MP4 clips):
// open, read every frame, seek, read again, close.
#include "FuzzFile.h"
#include "player/course/MediaReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static FuzzFile s_File("clip.mp4");
    MediaLibraryInit();
    s_File.Write(pData, nSize);
    MediaReaderContext ctx;
    MediaResetContext(&ctx);
    if (MediaOpenInput(&ctx, s_File.Path().c_str()) != 0) return 0;
    MediaDecodedSampleRate(&ctx);
    MediaFrame frame;
    for (int i = 0; i < 2000 && MediaReadFrame(&ctx, &frame) == 0; ++i) MediaFreeFrame(&frame);
    MediaSeekTo(&ctx, 500);
    for (int i = 0; i < 50 && MediaReadFrame(&ctx, &frame) == 0; ++i) MediaFreeFrame(&frame);
    MediaCloseInput(&ctx);
    return 0;
}
