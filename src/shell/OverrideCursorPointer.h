#pragma once

#include "ShellServices.h"

namespace shell {

// The application-wide mouse pointer as one setting, hourglass or default:
// busy puts up a single wait cursor however often it is asked, and default
// clears every override, so a command that forgot to restore cannot leave the
// hourglass behind.
class OverrideCursorPointer final : public BusyPointer {
public:
    void setBusy(bool busy) override;
};

} // namespace shell
