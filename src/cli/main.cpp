// axivane-cli: the drive's registers and configuration from a terminal.
// Parse the arguments, build the application they need, run the subcommand
// (CliTool); everything else lives in cli_core, where the tests reach it.
#include "CliTool.h"

int main(int argc, char* argv[])
{
    cli::nameTheTool();  // --version answers during the parse
    const QStringList arguments = cli::argumentsOf(argc, argv);
    const cli::ParsedArguments parsed = cli::parseArguments(arguments);
    const auto application = cli::makeApplication(argc, argv, parsed);
    return cli::runTool(parsed, arguments);
}
