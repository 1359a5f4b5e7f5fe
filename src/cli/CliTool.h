#pragma once

#include "CliArguments.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

// axivane-cli from its arguments to its exit code, so that main only parses,
// builds and runs.
namespace cli {

// The application's name and version, which --help and --version print.
void nameTheTool();

// The arguments as Qt decodes its own arguments() from argv, without the
// program's name: parsed before the application exists, to know which kind
// it must be.
QStringList argumentsOf(int argc, char* argv[]);

// report draws text and a figure, so it needs a QGuiApplication (on the
// offscreen platform unless the user chose one: no display needed); every
// other subcommand stays on Qt Core.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[], const ParsedArguments& parsed);

// Help, usage errors, ports, or one drive subcommand on the port: the line,
// the optional traffic log and simulator, Ctrl+C and kills during the
// commands that change the drive. Returns the exit code.
int runTool(const ParsedArguments& parsed, const QStringList& arguments);

// Whether a stop signal is caught while this subcommand runs, so that it can
// put the drive back first (tune, step-test, restore, reset, store); the
// others end on it at once, as any program does.
bool catchesStopSignals(Subcommand subcommand);

// "COM3 has no device: COM1 stands for /dev/ttyUSB0, COM2 for /dev/ttyS0;
// COM3 to COM12 for none": what the names stand for, when one without a
// device was asked for. devices: COM1 to COM12's, in order ("COMn" for none).
QString portWithoutDeviceText(int portNumber, const QStringList& devices);

} // namespace cli
