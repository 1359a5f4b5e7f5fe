/*
 * Carries out the drive exchanges behind Reset, Compare, backups and restore, on top of the link's
 * retry calls, and reports what happened register by register in a result struct. Factory writes
 * go on past a failed row but not past a stop or a lost line. Reads give up at the first register
 * that does not answer. A restore writes in writeOrder(), reads each register back, and stops at
 * the first mismatch.
 */
#include "DriveTransfers.h"

#include "drive/Registers.h"
#include "link/Pacing.h"

#include <algorithm>
#include <utility>

namespace driveconfig {

namespace reg = drivelink::reg;

namespace {

constexpr int kBetweenResetWritesMs = 50;

} // namespace

bool storeDriveSettings(drivelink::Link& link)
{
    if (link.run(drivelink::pacing::storeCommand(link)))
        return true;
    // The failure is reported here, so a caller only needs to act on the false.
    link.reportCommunicationFailure();
    link.setLinkIdle(true);
    return false;
}

bool writeFactoryValues(drivelink::Link& link, const reg::FactoryTable& table)
{
    // With no stop predicate, only a failed row or a lost line can leave it incomplete.
    return writeFactoryValuesUntil(link, table, {}).complete();
}

FactoryWrites writeFactoryValuesUntil(drivelink::Link& link, const reg::FactoryTable& table,
                                      const std::function<bool()>& stopRequested)
{
    FactoryWrites writes;
    bool first = true;
    for (const auto& row : table) {
        // Once one row goes unsent, every later row follows it unsent without asking the predicate
        // or the line again, so stopped keeps the value that ended the run.
        if (!writes.notSent.isEmpty()) {
            writes.notSent.append(row.reg);
            continue;
        }
        // No row after a lost line can get through; none after a stop is sent.
        writes.stopped = stopRequested && stopRequested();
        if (writes.stopped || link.lineIsLost()) {
            writes.notSent.append(row.reg);
            continue;
        }
        if (!std::exchange(first, false))
            link.waitMs(kBetweenResetWritesMs);
        if (link.writeRegisterWithRetry(reg::kDriveAddress, row.reg, row.value))
            writes.written.append(row.reg);
        else
            writes.failed.append(row.reg);
    }
    // Three rows with a stop asked after the first give written holding the first row, notSent the
    // other two, and stopped true. A failed row instead lands in failed, and the next row is still
    // tried.
    return writes;
}

FileComparison compareWithFile(const QString& path, const std::function<std::optional<Configuration>()>& readDrive)
{
    FileComparison comparison;
    comparison.path = path;
    // Loaded first without the drive's value, so a bad file is reported before the drive is read
    // at all.
    if (const auto first = loadConfiguration(path); !first) {
        comparison.fileError = first.error;
        return comparison;
    }
    const auto drive = readDrive();
    if (!drive) {
        comparison.driveUnread = true;
        return comparison;
    }
    // Loaded again with the drive's PulseInputModeChoice value, which is empty when the drive's
    // configuration lacks it.
    const auto file = loadConfiguration(path, drive->valueOf(reg::PulseInputModeChoice));
    if (!file) {
        comparison.fileError = file.error;
        return comparison;
    }
    comparison.drive = *drive;
    comparison.file = *file.configuration;
    comparison.changes = differences(comparison.drive, comparison.file);
    return comparison;
}

std::optional<Configuration> readConfiguration(drivelink::Link& link, quint16* failedRegister,
                                               const std::function<bool()>& stopRequested,
                                               const ReadProgress& progress)
{
    Configuration configuration;
    configuration.savedAt = QDateTime::currentDateTimeUtc();
    configuration.port = link.port().deviceName();
    const auto registers = configurationRegisters();
    for (quint16 number : registers) {
        if (stopRequested && stopRequested())
            return std::nullopt;
        // values holds one entry per register read so far, so current runs 1, 2, ... up to total.
        if (progress)
            progress(int(configuration.values.size()) + 1, int(registers.size()));
        const auto result = link.readRegistersConfirmed(reg::kDriveAddress, number, reg::kSingleCount);
        if (!result) {
            // A stop leaves failedRegister untouched; only a read that does not answer sets it.
            if (failedRegister)
                *failedRegister = number;
            return std::nullopt;
        }
        configuration.values.append({number, result.unsignedRegister()});
    }
    return configuration;
}

QString failedRegisterText(const RestoreReport& report)
{
    if (!report.failedRegister)
        return {};
    const QString name = QStringLiteral("%1 (%2)").arg(registerName(*report.failedRegister)).arg(*report.failedRegister);
    // failedReadBack is set only after an echo, so it is tested first.
    if (report.failedReadBack)
        return QStringLiteral("%1: %2 sent, %3 read back").arg(name).arg(report.failedSent).arg(*report.failedReadBack);
    if (report.failedEchoed)
        return QStringLiteral("%1: %2 sent and echoed, not read back").arg(name).arg(report.failedSent);
    return QStringLiteral("%1: %2 sent, not confirmed").arg(name).arg(report.failedSent);
}

RestoreReport writeChangedRegisters(drivelink::Link& link, const QList<Difference>& changes,
                                    const std::function<bool()>& stopRequested)
{
    QList<Difference> ordered;
    // Changes are put in writeOrder(); a change whose register writeOrder() does not list is
    // neither written nor reported.
    for (quint16 number : writeOrder())
        for (const Difference& change : changes)
            if (change.reg == number)
                ordered.append(change);

    RestoreReport report;
    for (const Difference& change : ordered) {
        // After a failure or a stop, every remaining change goes to notWritten unsent. stopped
        // stays false when a failure ended the run, so the two causes never show together.
        if (report.failedRegister || report.stopped || (stopRequested && stopRequested())) {
            report.stopped = !report.failedRegister;
            report.notWritten.append(change.reg);
            continue;
        }
        const bool echoed = bool(link.writeRegisterWithRetry(reg::kDriveAddress, change.reg, change.fileValue));
        const auto readBack = echoed ? link.readRegistersWithRetry(reg::kDriveAddress, change.reg, reg::kSingleCount)
                                     : drivelink::ExchangeResult{};
        // Success needs the echo, an answer to the read-back, and that answer equal to the file's
        // value.
        if (echoed && readBack && readBack.unsignedRegister() == change.fileValue) {
            report.written.append(change.reg);
            report.writtenValues.insert(change.reg, change.fileValue);
            continue;
        }
        report.failedRegister = change.reg;
        report.failedSent = change.fileValue;
        report.failedEchoed = echoed;
        if (echoed && readBack.ok())
            report.failedReadBack = readBack.unsignedRegister();
        report.readBackDiffered = report.failedReadBack.has_value();
        report.notWritten.append(change.reg);
    }
    return report;
}

} // namespace driveconfig
