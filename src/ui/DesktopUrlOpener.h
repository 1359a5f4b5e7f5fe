#pragma once

#include "ToolContext.h"

namespace ui {

// Hands a URL to the desktop, which opens web pages and PDF documents with the
// user's default programs. False when the desktop has no program to start;
// what a started program does with the address is its own affair.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QString& url) override;
};

} // namespace ui
