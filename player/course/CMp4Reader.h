// The course reader: plays one course stream in real time, clip after clip.
#pragma once

class CMp4Reader {
public:
    CMp4Reader() = default;
};
