// The slots of one frame in the order the loop runs them (shell/frame_loop.h runs them; the
// frame fills them, frame/app_frame.cpp, and the features add their steps to some of them,
// feature_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

enum class FrameStep : std::uint8_t {
    Start,              // frame time and the UI context slot (done by the loop)
    NavigationHistory,
    DrainMessages,
    PendingCompare,
    SideBySide,
    CloseRequest,       // without a hook a close request ends the loop
    UserFont,
    DroppedFiles,
    ScriptedRun,        // the self-test, demo or interface benchmark
    SampleLog,
    Theme,
    KeysAndPointer,
    TabUpkeep,
    JsonPath,
    FollowEnded,
    Alerts,
    IndexJobs,
    CompareMarks,
    Fullscreen,         // the loop notes the full-screen state before the hook runs
    Panels,
    CentralView,
    Dialogs,
    EndOfFrame,
};
inline constexpr std::size_t kFrameStepCount = 23;

}  // namespace quorvel
