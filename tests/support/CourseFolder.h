// A local course folder for tests: the description file and the clips of one stream.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct CourseClip {
    std::string path;  // the clip to copy in (e.g. from makeClip)
    int duration = 0;  // its length in whole seconds, as the description states it
};

// Lays out a course of one stream in `folder`: resource/FileDescInfo.xml with number="1",
// totalduration the sum of the durations and one "Files" group (id 1), the clips copied to
// resource/files/1_1.mp4, 1_2.mp4 ..., and the marker file "course.strg". Returns the marker's path.
std::string makeCourse(const std::string& folder, const std::vector<CourseClip>& clips);

}  // namespace testsupport
