#pragma once

#include "ToolContext.h"

namespace ui {

// Hands a URL to the desktop, which opens web pages and PDF documents with the
// user's default programs. The outcome is not examined: whatever the desktop
// shows when it fails is all the user sees.
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QString& url) override;
};

} // namespace ui
