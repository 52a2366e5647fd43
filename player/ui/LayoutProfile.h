// The display styles of config.ini as the layout pictures read them: the style sections, the
// number of pictures a section shows and the layout number of each, and the border colours
// that mark the selected picture.
#pragma once

#include <string>

#include "platform/toolkit/Toolkit.h"

inline constexpr XcColor LAYOUT_SELECTED_COLOR = 0x1A1A8B;
inline constexpr XcColor LAYOUT_NORMAL_COLOR = 0x6B7D8B;

// A section name from a printf format with one number ("SourceStyle%d", "layout%d").
std::string ProfileSection(const char* pFormat, int nValue);
// "Count" of the section, 0 when missing; a count outside 0 to 9 (there are nine pictures)
// is logged and taken as the nearest of the two.
int ReadLayoutCount(const std::string& szSection);
// "index%d" (k from 1) of the section: the layout number of the k-th shown picture, 0 when missing.
int ReadLayoutIndex(const std::string& szSection, int k);
