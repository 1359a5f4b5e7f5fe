#pragma once

namespace shell {

// What the Connect to Drive dialog switches in the main window: the drive
// commands are available exactly while a drive is connected.
class TuningControls {
public:
    virtual ~TuningControls() = default;
    virtual void enableControlsForTuning() = 0;
    virtual void disableControlsForTuning() = 0;
};

} // namespace shell
