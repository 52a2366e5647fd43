// Course folders for tests.
#include "tests/support/CourseFolder.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

std::string makeCourse(const std::string& folder, const std::vector<CourseClip>& clips) {
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/resource/files");
    int total = 0;
    std::string files;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // For example, clips of 10 and 20 seconds give totalduration="30".
        total += clips[i].duration;
        files += "    <File duration=\"" + std::to_string(clips[i].duration) + "\"/>\n";
        // Clip i becomes 1_(i+1).mp4 (group id 1, then the position counted from 1): three clips
        // give 1_1.mp4, 1_2.mp4 and 1_3.mp4.
        fs::copy_file(clips[i].path, folder + "/resource/files/1_" + std::to_string(i + 1) + ".mp4",
                      fs::copy_options::overwrite_existing);
    }
    // The temporary stream is flushed and closed at the end of the statement, so the description
    // is complete before the marker is written.
    std::ofstream(folder + "/resource/FileDescInfo.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<course totalduration=\"" << total
        << "\" number=\"1\">\n  <Files id=\"1\">\n" << files << "  </Files>\n</course>\n";
    const std::string marker = folder + "/course.strg";
    std::ofstream(marker) << "course\n";
    return marker;
}

}  // namespace testsupport
