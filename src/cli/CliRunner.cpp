#include "CliRunner.h"

#include "driveconfig/ConfigFile.h"
#include "currentloop/StepFigures.h"
#include "driveconfig/DriveTransfers.h"
#include "drivetasks/ErrorRecords.h"
#include "drivetasks/StepTest.h"
#include "link/RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>

#include <span>

namespace cli {

namespace reg = drivelink::reg;
using driveconfig::Configuration;
using driveconfig::Difference;

namespace {

QString nameOf(quint16 number, quint8 function = reg::kReadHolding)
{
    const reg::RegisterInfo* info = reg::registerInfo(number, function);
    return info ? QLatin1String(info->name) : QStringLiteral("register %1").arg(number);
}

QJsonObject registerJson(quint16 number, quint16 raw)
{
    QJsonObject entry{{"register", number}, {"name", nameOf(number)}, {"value", raw}};
    if (const reg::RegisterInfo* info = reg::registerInfo(number, reg::kReadHolding); info && *info->unit)
        entry.insert("inUnit", reg::valueInUnit(*info, raw));
    return entry;
}

QString registerLine(quint16 number, quint16 raw)
{
    const reg::RegisterInfo* info = reg::registerInfo(number, reg::kReadHolding);
    const QString inUnit = info && *info->unit ? QStringLiteral(" (%1)").arg(reg::valueInUnit(*info, raw)) : QString();
    return QStringLiteral("%1 %2 = %3%4\n").arg(number, 3).arg(nameOf(number)).arg(raw).arg(inUnit);
}

QJsonArray namesJson(const QList<quint16>& registers)
{
    QJsonArray names;
    for (quint16 number : registers)
        names.append(nameOf(number));
    return names;
}

QString namesText(const QList<quint16>& registers)
{
    QStringList names;
    for (quint16 number : registers)
        names.append(QStringLiteral("%1 (%2)").arg(nameOf(number)).arg(number));
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// The register a restore stopped at was sent but not confirmed: the drive
// may or may not hold the file's value. Those after it were never sent.
QString notWrittenText(const driveconfig::RestoreReport& report)
{
    if (!report.failedRegister)
        return namesText(report.notWritten);
    const QString failed = namesText({*report.failedRegister})
                           + (report.readBackDiffered ? QStringLiteral(" (read back another value)")
                                                      : QStringLiteral(" (sent, not confirmed)"));
    const QList<quint16> notSent = report.notWritten.mid(1);
    return notSent.isEmpty() ? failed : QStringLiteral("%1, %2 (not sent)").arg(failed, namesText(notSent));
}

QJsonObject restoreJson(const driveconfig::RestoreReport& report, bool stored)
{
    QJsonObject json{{"written", namesJson(report.written)},
                     {"notWritten", namesJson(report.notWritten)},
                     {"stored", stored}};
    if (report.failedRegister) {
        json.insert("failed", nameOf(*report.failedRegister));
        json.insert("failure", report.readBackDiffered ? "read back another value" : "no answer");
        json.insert("notSent", namesJson(report.notWritten.mid(1)));
    }
    return json;
}

void printJson(QTextStream& out, const QJsonObject& object)
{
    out << QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QJsonArray differencesJson(const QList<Difference>& changes)
{
    QJsonArray rows;
    for (const Difference& change : changes)
        rows.append(QJsonObject{{"register", change.reg},
                                {"name", nameOf(change.reg)},
                                {"driveValue", change.driveValue},
                                {"fileValue", change.fileValue}});
    return rows;
}

void printDifferences(QTextStream& out, const QList<Difference>& changes)
{
    for (const Difference& change : changes)
        out << QStringLiteral("%1 %2: drive %3, file %4\n")
                   .arg(change.reg, 3)
                   .arg(nameOf(change.reg))
                   .arg(change.driveValue)
                   .arg(change.fileValue);
    if (changes.isEmpty())
        out << "The drive holds the file's values.\n";
}

QJsonArray recordsJson(const drivetasks::ErrorRecords& records)
{
    QJsonArray rows;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        rows.append(QJsonObject{{"record", k},
                                {"register", reg::ErrorRecords + k},
                                {"value", records.values.at(size_t(k))},
                                {"flags", records.flags(k)},
                                {"errors", QJsonArray::fromStringList(records.flagNames(k))}});
    return rows;
}

// One line per record, as the Error Log's saved files have them.
void printRecords(QTextStream& out, const drivetasks::ErrorRecords& records)
{
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        out << records.line(k) << '\n';
}

// Shortest text that reads back as the same number: samples are multiples of
// 1/1024 A, so 0.0009765625 stays exact.
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The samples in amperes against time, one row each.
QByteArray samplesCsv(const QList<float>& samplesA, double samplePeriodUs)
{
    QStringList lines{QStringLiteral("sample,time (ms),current (A)")};
    for (qsizetype k = 0; k < samplesA.size(); ++k)
        // 3 samples at 50 us: 150 / 1000 = 0.15 ms, one rounding only.
        lines << QStringLiteral("%1,%2,%3")
                     .arg(k)
                     .arg(shortest(double(k) * samplePeriodUs / 1000.0), shortest(samplesA.at(k)));
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QString figureText(const currentloop::Figure& figure, const QString& unit, int decimals)
{
    if (!figure.exists())
        return QStringLiteral("none (%1)").arg(figure.reason);
    return QStringLiteral("%1%2").arg(*figure.value, 0, 'f', decimals).arg(unit);
}

QString timeText(const currentloop::StepFigures& figures, const currentloop::Figure& samples)
{
    if (!samples.exists())
        return figureText(samples, {}, 0);
    return QStringLiteral("%1 samples, %2 ms")
        .arg(*samples.value, 0, 'f', 1)
        .arg(*figures.msOf(samples).value, 0, 'f', 3);
}

void printFigures(QTextStream& out, const currentloop::StepFigures& figures)
{
    out << "Rise time 10 % to 90 %:   " << timeText(figures, figures.riseSamples) << '\n'
        << "Overshoot:                " << figureText(figures.overshootPercent, QStringLiteral(" %"), 1) << '\n'
        << "Settling time to +-2 %:   " << timeText(figures, figures.settling2Samples) << '\n'
        << "Settling time to +-5 %:   " << timeText(figures, figures.settling5Samples) << '\n'
        << "Steady-state error:       " << figureText(figures.steadyStateErrorPercent, QStringLiteral(" %"), 2) << '\n'
        << "Peak current:             " << figureText(figures.peakA, QStringLiteral(" A"), 3);
    if (figures.peakA.exists())
        out << " at " << timeText(figures, figures.peakSample);
    out << '\n';
}

class Runner {
public:
    Runner(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err)
        : link_(link), arguments_(arguments), out_(out), err_(err)
    {
    }

    int run()
    {
        switch (arguments_.subcommand) {
        case Subcommand::Read: return read();
        case Subcommand::Write: return write();
        case Subcommand::Backup: return backup();
        case Subcommand::Restore: return restore(arguments_.dryRun);
        case Subcommand::Diff: return restore(true);
        case Subcommand::Store: return store();
        case Subcommand::Reset: return reset();
        case Subcommand::Errors: return errors();
        case Subcommand::ClearErrors: return clearErrors();
        case Subcommand::StepTest: return stepTest();
        case Subcommand::Ports: break;
        }
        return kBadUsage;
    }

private:
    int usage(const QString& message)
    {
        err_ << "axivane-cli: " << message << '\n';
        return kBadUsage;
    }
    int driveFailed(const QString& message)
    {
        err_ << "axivane-cli: " << message << '\n';
        return kDriveFailed;
    }
    int badFile(const QString& message)
    {
        err_ << "axivane-cli: " << message << '\n';
        return kBadFile;
    }

    int read()
    {
        QList<quint16> registers;
        for (const QString& operand : arguments_.operands) {
            QString error;
            const auto number = resolveRegister(operand, false, &error);
            if (!number)
                return usage(error);
            registers.append(*number);
        }
        QJsonArray rows;
        for (quint16 number : registers) {
            const auto result = link_.readRegistersWithRetry(reg::kDriveAddress, number, reg::kSingleCount);
            if (!result)
                return driveFailed(QStringLiteral("%1 (%2) did not answer").arg(nameOf(number)).arg(number));
            if (arguments_.json)
                rows.append(registerJson(number, result.unsignedRegister()));
            else
                out_ << registerLine(number, result.unsignedRegister());
        }
        if (arguments_.json)
            printJson(out_, {{"registers", rows}});
        return kSuccess;
    }

    int write()
    {
        QList<Assignment> assignments;
        for (const QString& operand : arguments_.operands) {
            QString error;
            const auto assignment = parseAssignment(operand, &error);
            if (!assignment)
                return usage(error);
            assignments.append(*assignment);
        }
        QList<quint16> written;
        for (const Assignment& assignment : assignments) {
            if (!link_.writeRegisterWithRetry(reg::kDriveAddress, assignment.reg, assignment.value)) {
                QList<quint16> notWritten;
                for (qsizetype i = written.size(); i < assignments.size(); ++i)
                    notWritten.append(assignments.at(i).reg);
                return reportWrites(written, notWritten);
            }
            written.append(assignment.reg);
        }
        return reportWrites(written, {});
    }

    int reportWrites(const QList<quint16>& written, const QList<quint16>& notWritten)
    {
        if (arguments_.json)
            printJson(out_, {{"written", namesJson(written)}, {"notWritten", namesJson(notWritten)}});
        else
            out_ << "Written: " << namesText(written) << '\n';
        if (notWritten.isEmpty())
            return kSuccess;
        return driveFailed(QStringLiteral("not written: %1").arg(namesText(notWritten)));
    }

    int backup()
    {
        quint16 failed = 0;
        const auto configuration = driveconfig::readConfiguration(link_, &failed);
        if (!configuration)
            return driveFailed(QStringLiteral("%1 (%2) did not answer; nothing saved").arg(nameOf(failed)).arg(failed));
        QString error;
        if (!driveconfig::saveConfiguration(arguments_.operands.at(0), *configuration, &error))
            return badFile(error);
        if (arguments_.json)
            printJson(out_, QJsonDocument::fromJson(driveconfig::toJson(*configuration)).object());
        else
            out_ << "Saved " << configuration->values.size() << " registers to " << arguments_.operands.at(0) << '\n';
        return kSuccess;
    }

    // diff, restore --dry-run and restore: validate, read the drive, compare,
    // and (restore) write only the changed registers.
    int restore(bool readOnly)
    {
        const QString path = arguments_.operands.at(0);
        // The file is checked in full before the drive is asked anything; its
        // input mode is checked again against the drive's bits once read.
        if (const auto first = driveconfig::loadConfiguration(path); !first)
            return badFile(QStringLiteral("%1: %2").arg(path, first.error));
        quint16 failed = 0;
        const auto drive = driveconfig::readConfiguration(link_, &failed);
        if (!drive)
            return driveFailed(QStringLiteral("%1 (%2) did not answer; nothing written").arg(nameOf(failed)).arg(failed));
        const auto file = driveconfig::loadConfiguration(path, drive->valueOf(reg::PulseInputModeChoice));
        if (!file)
            return badFile(QStringLiteral("%1: %2").arg(path, file.error));
        const QList<Difference> changes = driveconfig::differences(*drive, *file.configuration);
        if (readOnly) {
            if (arguments_.json)
                printJson(out_, {{"differences", differencesJson(changes)}});
            else
                printDifferences(out_, changes);
            return kSuccess;
        }
        const auto report = driveconfig::writeChangedRegisters(link_, changes);
        const bool stored = report.complete() && arguments_.store && driveconfig::storeDriveSettings(link_);
        if (arguments_.json)
            printJson(out_, restoreJson(report, stored));
        else
            out_ << "Written: " << namesText(report.written) << '\n'
                 << "Not written: " << notWrittenText(report) << '\n'
                 << (stored ? "Stored in the drive.\n" : "");
        if (!report.complete())
            return driveFailed(report.readBackDiffered
                                   ? QStringLiteral("%1 read back another value; the restore stopped there")
                                         .arg(nameOf(*report.failedRegister))
                                   : QStringLiteral("%1 did not answer; the restore stopped there")
                                         .arg(nameOf(*report.failedRegister)));
        if (arguments_.store && !stored)
            return driveFailed(QStringLiteral("the drive did not confirm the store"));
        return kSuccess;
    }

    int store()
    {
        const bool stored = driveconfig::storeDriveSettings(link_);
        if (arguments_.json)
            printJson(out_, {{"stored", stored}});
        else if (stored)
            out_ << "Stored in the drive.\n";
        return stored ? kSuccess : driveFailed(QStringLiteral("the drive did not confirm the store"));
    }

    // The program's Reset: the factory values, then Store whatever the writes gave.
    int reset()
    {
        const bool written = driveconfig::writeFactoryValues(link_, reg::kFactoryResetOrder);
        const bool stored = driveconfig::storeDriveSettings(link_);
        if (arguments_.json)
            printJson(out_, {{"written", written}, {"stored", stored}});
        else if (written && stored)
            out_ << "Reset to the factory values and stored.\n";
        if (!written)
            return driveFailed(QStringLiteral("not every factory value was written"));
        return stored ? kSuccess : driveFailed(QStringLiteral("the drive did not confirm the store"));
    }

    int errors()
    {
        const auto records = drivetasks::readErrorRecords(link_);
        if (!records)
            return driveFailed(QStringLiteral("the error records (16 to 25) did not answer"));
        if (arguments_.json)
            printJson(out_, {{"records", recordsJson(*records)}});
        else
            printRecords(out_, *records);
        return kSuccess;
    }

    // As the Error Log's "Clear All Errors": the clear, then the records read
    // again, so what is printed is what the drive holds afterwards.
    int clearErrors()
    {
        if (!drivetasks::clearErrorRecords(link_))
            return driveFailed(QStringLiteral("the drive did not confirm the clear"));
        const auto records = drivetasks::readErrorRecords(link_);
        if (arguments_.json)
            printJson(out_, records ? QJsonObject{{"cleared", true}, {"records", recordsJson(*records)}}
                                    : QJsonObject{{"cleared", true}});
        else
            out_ << "Cleared the error records.\n";
        if (!records)
            return driveFailed(QStringLiteral("cleared, but the error records (16 to 25) did not answer afterwards"));
        if (!arguments_.json)
            printRecords(out_, *records);
        return kSuccess;
    }

    // The window's Manual Tuning with the given values, then the step command
    // back to 0 as when the window closes. The CSV file is opened first, so a
    // file that cannot be written costs no step; it replaces the old one only
    // once complete.
    int stepTest()
    {
        const StepTestOptions& options = arguments_.stepTest;
        std::optional<QSaveFile> csv;
        if (!options.csvPath.isEmpty()) {
            csv.emplace(options.csvPath);
            if (!csv->open(QIODevice::WriteOnly))
                return badFile(QStringLiteral("%1: %2").arg(options.csvPath, csv->errorString()));
        }
        const auto run = drivetasks::runStepTest(
            link_, drivetasks::StepTestValues::fixed(*options.kp, *options.ki, *options.testCurrentA));
        // Once the step command may have reached the drive, it is ended as
        // the window's closing ends it, whatever came after.
        const bool stepSent = run.ok() || run.failedRegister == reg::StepTestCommand
                              || run.failedRegister == reg::StepResponseBuffer;
        const bool ended = stepSent && drivetasks::endStepTest(link_);
        if (!run.ok()) {
            const quint16 failed = *run.failedRegister;
            return driveFailed(QStringLiteral("%1 (%2) did not answer; the step test stopped there")
                                   .arg(nameOf(failed, failed == reg::StepResponseBuffer ? reg::kReadHolding : reg::kWriteSingle))
                                   .arg(failed));
        }
        const auto figures = currentloop::stepFigures(std::span<const float>(run.samplesA.constData(), size_t(run.samplesA.size())),
                                                      run.testCurrentA, options.samplePeriodUs);
        if (csv) {
            csv->write(samplesCsv(run.samplesA, options.samplePeriodUs));
            if (!csv->commit())
                return badFile(QStringLiteral("%1: %2").arg(options.csvPath, csv->errorString()));
        }
        printStepTest(run, figures);
        return ended ? kSuccess : driveFailed(QStringLiteral("the drive did not confirm the end of the step test"));
    }

    void printStepTest(const drivetasks::StepTestRun& run, const currentloop::StepFigures& figures)
    {
        const StepTestOptions& options = arguments_.stepTest;
        if (arguments_.json) {
            QJsonArray samples;
            for (float amps : run.samplesA)
                samples.append(double(amps));
            QJsonObject report{{"kp", run.kp},
                               {"ki", run.ki},
                               {"testCurrentA", run.testCurrentA},
                               {"figures", currentloop::toJson(figures)},
                               {"samplesA", samples}};
            if (!options.csvPath.isEmpty())
                report.insert("csv", options.csvPath);
            printJson(out_, report);
            return;
        }
        out_ << QStringLiteral("Step test: Kp %1, Ki %2, test current %3 A; %4 samples, %5 us apart\n")
                    .arg(run.kp)
                    .arg(run.ki)
                    .arg(run.testCurrentA)
                    .arg(run.samplesA.size())
                    .arg(options.samplePeriodUs);
        printFigures(out_, figures);
        if (!options.csvPath.isEmpty())
            out_ << "Samples saved to " << options.csvPath << '\n';
    }

    drivelink::Link& link_;
    const Arguments& arguments_;
    QTextStream& out_;
    QTextStream& err_;
};

} // namespace

drivelink::BoxAnswer StderrMessageBoxes::show(const drivelink::MessageBoxRequest& box)
{
    QString line = box.text;
    if (!box.detailedText.isEmpty())
        line += QStringLiteral(" (%1)").arg(box.detailedText);
    err_ << "axivane-cli: " << line.simplified() << '\n';
    err_.flush();
    return box.defaultAnswer;
}

int runDriveSubcommand(drivelink::Link& link, const Arguments& arguments, QTextStream& out, QTextStream& err)
{
    return Runner(link, arguments, out, err).run();
}

} // namespace cli
