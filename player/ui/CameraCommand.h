// The camera control dialog's command to the main window: the command code, the camera slot
// and its parameter. It travels by value in the two values of WM_PLAYER_CAMERA_CTRL, so a
// message still queued when the dialog has closed carries the command whole.
#pragma once

#include <cstdint>

struct CameraCommand {
    int nCommand;
    int nSlot;
    int nParam;
};

static_assert(sizeof(std::intptr_t) >= 8, "the slot and the parameter share lParam");

// wParam: the command code; lParam: the slot in the high 32 bits, the parameter in the low.
inline void PackCameraCommand(const CameraCommand& command, std::uintptr_t& wParam, std::intptr_t& lParam) {
    wParam = static_cast<std::uint32_t>(command.nCommand);
    lParam = static_cast<std::intptr_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(command.nSlot)) << 32) |
                                        static_cast<std::uint32_t>(command.nParam));
}

inline CameraCommand UnpackCameraCommand(std::uintptr_t wParam, std::intptr_t lParam) {
    const auto uValue = static_cast<std::uint64_t>(lParam);
    return {static_cast<int>(static_cast<std::uint32_t>(wParam)),
            static_cast<int>(static_cast<std::uint32_t>(uValue >> 32)),
            static_cast<int>(static_cast<std::uint32_t>(uValue))};
}
