#pragma once

#include <QSettings>
#include <QString>

// What the program remembers from one run to the next is kept in the user's
// settings under one organisation and application name.
namespace ui {

inline const QString kSettingsOrganisation = QStringLiteral("Corvath");
inline const QString kSettingsApplication = QStringLiteral("Axivane");

inline QSettings userSettings() { return QSettings(kSettingsOrganisation, kSettingsApplication); }

// The runs file last saved or opened in the Current Loop window, which the
// Commissioning Report offers.
inline const QString kLastRunsFileKey = QStringLiteral("CurrentLoop/lastRunsFile");

} // namespace ui
