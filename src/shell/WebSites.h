#pragma once

#include <QString>

// The maker's web sites: the one place that knows their hosts. The About box
// shows the hosts as its two links; the manuals live on the main site.
namespace shell::web {

inline const QString kMainSiteHost = QStringLiteral("www.corvath.example");
inline const QString kRegionalSiteHost = QStringLiteral("www.corvath-usa.example");

inline const QString kUserManualPath = QStringLiteral("/UploadFile/Down/KR7040m.pdf");
inline const QString kSoftwareManualPath = QStringLiteral("/UploadFile/Down/KR7040sm.pdf");

inline QString siteUrl(const QString& host, const QString& path = QStringLiteral("/"))
{
    return QStringLiteral("https://") + host + path;
}

inline QString userManualUrl() { return siteUrl(kMainSiteHost, kUserManualPath); }
inline QString softwareManualUrl() { return siteUrl(kMainSiteHost, kSoftwareManualPath); }

} // namespace shell::web
