#pragma once

#include <QIcon>
#include <QList>

namespace shell {

// ImageList1: the five toolbar images in button order (Open File, Save File,
// Current Loop, Configurations, Error Log), painted here rather than loaded.
QList<QIcon> toolbarImages();

// The program's icon: the step response of the Current Loop button.
QIcon applicationIcon();

} // namespace shell
