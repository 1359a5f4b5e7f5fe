#pragma once

#include "TuningRuns.h"

#include "driveconfig/ConfigFile.h"
#include "drivetasks/ErrorRecords.h"
#include "drivetasks/GainSearch.h"
#include "drivetasks/RunJudgement.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QPageSize>
#include <QString>

#include <optional>
#include <vector>

namespace drivelink {
class Link;
}

// The commissioning report: a PDF a technician hands over with the drive and
// the customer signs. Page 1 says for whom, which machine, drive and motor,
// and sums up: the gains the drive holds, whether the last step test at those
// gains met the targets, whether the settings were stored, and the error
// log's state; then the signatures. Then the drive's configuration (each
// register under the name of the setting its window shows, with its number and raw
// value), the latest step tests with their figure, and the error log decoded
// as the Error Log window and axivane-cli decode it.
namespace report {

// What the report reads from the drive: the exchanges of a configuration
// backup, then the error-record read of the Error Log. Nothing is written.
struct DriveState {
    driveconfig::Configuration configuration;
    drivetasks::ErrorRecords errors;
};

// Empty when an exchange gave up (the link has reported it); *failure then
// names that exchange: "MircoStep (32)", "the error records (16 to 25)".
std::optional<DriveState> readDriveState(drivelink::Link& link, QString* failure = nullptr);

// What the technician types; the program and the tool remember or take it.
struct ReportDetails {
    QString customer;
    QString machine;      // machine or axis
    QString driveSerial;  // the drive's serial number, from its label
    QString motor;
    QString site;
    QString technician;
};

struct ReportContent {
    QString programVersion;
    QDateTime madeAt;
    QString port;
    ReportDetails details;
    DriveState drive;
    // The step test at the drive's gains is judged against these.
    drivetasks::TuningTargets targets;
    // Whether the drive's settings were stored, as one sentence ("Yes: ...");
    // empty when whoever made the report cannot know.
    QString settingsStored;
    // Up to four runs, newest first; none is said in the report.
    std::vector<TuningRun> runs;
    // The session of the drive the report is made on (TuningRun::session):
    // the summary speaks only of its runs, and the others are listed apart
    // with their port. Empty: every run counts (who made the report cannot
    // tell sessions apart).
    QString session;
    QString runsSource;  // where the runs came from, for the reader
};

// The runs of a runs file (oldest first there) that the report shows, newest
// first, at most the four the figure shows: the newest run, the newest
// recommendation, the newest run of the gains the drive holds, then the
// newest others.
std::vector<TuningRun> latestRuns(const TuningRuns& file, std::optional<drivetasks::Gains> held = std::nullopt);

// Kp and Ki as the drive's configuration was read; empty when either is missing.
std::optional<drivetasks::Gains> heldGains(const DriveState& drive);

// Whether a run was made in the report's session (always, when it names none).
bool inReportSession(const ReportContent& content, const TuningRun& run);

// The newest run of the report's session at the gains the drive holds, if
// any: runs newest first.
const TuningRun* runAtDriveGains(const ReportContent& content);

// Letter where the locale measures in US units, A4 elsewhere.
QPageSize::PageSizeId pageSizeFor(const QLocale& locale);

// The report as rich text; its figure is the resource "stepfigure.png".
QString reportHtml(const ReportContent& content);

// The whole PDF in memory, so that nothing reaches the disk unless it is complete.
QByteArray reportPdf(const ReportContent& content, QPageSize::PageSizeId pageSize);

// Renders, then writes atomically. Empty on success, else the message.
QString saveReport(const QString& path, const ReportContent& content, QPageSize::PageSizeId pageSize);

} // namespace report
