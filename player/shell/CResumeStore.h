// Where each local course was left: one small text file of "<seconds>\t<course folder>" lines,
// newest first, read with a bound and replaced whole (a new file renamed over the old).
#pragma once

#include <string>
#include <vector>

class CResumeStore {
public:
    // A place this close to a course's start or end is not kept: the course starts over.
    static constexpr int EDGE_SECONDS = 10;
    // The courses kept at most; the least recently saved go first.
    static constexpr int MAX_COURSES = 300;
    // The most of the file that is read; what lies beyond is ignored.
    static constexpr int MAX_FILE_BYTES = 256 * 1024;

    // szFile: the file; "" for "positions" in the player's state folder.
    explicit CResumeStore(std::string szFile = "");

    // Where the course in folder szCourse goes on from: the kept place, or 0 when none is kept.
    int GetPosition(const std::string& szCourse) const;
    // Keeps nPos seconds of a course of nDuration seconds, or forgets the course when nPos lies
    // within EDGE_SECONDS of its start or end. False when the file could not be written.
    bool SavePosition(const std::string& szCourse, int nPos, int nDuration);
    // The place a course of nDuration seconds starts at when nPos was kept: nPos, or 0 when
    // it lies within EDGE_SECONDS of the start or the end.
    static int ResumeAt(int nPos, int nDuration);
    // The course folder as the key of its line: absolute, links resolved as far as the folder
    // exists, no "." or ".." parts, no trailing '/'.
    static std::string NormalisePath(const std::string& szCourse);

    const std::string& GetFile() const { return m_szFile; }

private:
    struct Entry {
        int nPos;
        std::string szCourse;
    };

    std::vector<Entry> Load() const;
    bool Write(const std::vector<Entry>& entries) const;

    std::string m_szFile;
};
