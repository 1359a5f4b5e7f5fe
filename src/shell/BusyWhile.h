#pragma once

#include "ShellServices.h"

namespace shell {

// The hourglass for as long as the object lives, however the command ends.
class BusyWhile {
public:
    explicit BusyWhile(BusyPointer& pointer) : pointer_(pointer) { pointer_.setBusy(true); }
    ~BusyWhile() { pointer_.setBusy(false); }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    BusyPointer& pointer_;
};

} // namespace shell
