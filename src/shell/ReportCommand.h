#pragma once

#include "ShellServices.h"
#include "report/CommissioningReport.h"
#include "ui/FileDialogs.h"

#include <QDialog>

#include <array>

class QLineEdit;
class QWidget;

// Tools > Commissioning Report…: the PDF a technician hands over with the
// drive (src/report). The command holds the link's command throughout, reads
// the drive as Save Drive Configuration and the Error Log do, and writes
// nothing to it; the PDF reaches the disk whole or not at all.
namespace shell {

// What the report says of the job (customer, machine or axis, drive serial
// number, motor, site, technician) and the tuning-runs file. The details are
// remembered from one report to the next, but for the drive serial number and
// the motor, which are offered again only in the same session. Without a runs file the report holds the step
// tests of this session (sessionRunCount of them); when there are
// none, the runs file starts as the one last saved or opened in the Current
// Loop window.
class ReportDetailsDialog final : public QDialog {
    Q_OBJECT
public:
    // session: the connected drive's (DriveSession::id); the serial number and
    // motor typed for another session are not offered again.
    ReportDetailsDialog(ui::FileDialogs& files, QWidget* owner, int sessionRunCount = 0, QString session = {});
    report::ReportDetails details() const;
    QString runsFile() const;
    void remember() const;

    static constexpr size_t kDetailCount = 6;

private:
    ui::FileDialogs& files_;
    QString session_;
    std::array<QLineEdit*, kDetailCount> detailBoxes_{};
    QLineEdit* runsFile_ = nullptr;
};

// Asks for the details and where to save, checks the runs file (or takes the
// session's latest runs when none is chosen), reads the
// drive under the progress window, then writes the PDF. A runs file that is
// refused, a drive that does not answer or a file that cannot be written
// leaves no report and says why.
void writeCommissioningReport(ShellServices& services, ui::FileDialogs& files, QWidget* owner);

} // namespace shell
