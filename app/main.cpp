/*
 * Parses the command line and hands it to one of three runners, whose result becomes the exit
 * status; the passwd command takes every action not matched before.
 */
#include "app/cert_command.h"
#include "app/command_line.h"
#include "app/passwd_command.h"
#include "app/server_runner.h"

int main(int argc, char** argv) {
    const dualserv::TCommandLine commandLine = dualserv::ParseCommandLine(argc, argv);
    if (commandLine.Action == dualserv::TCommandLine::TAction::RunServers)
        return dualserv::RunServers(commandLine, argc, argv);
    if (commandLine.Action == dualserv::TCommandLine::TAction::MakeCertificate)
        return dualserv::RunCertCommand(commandLine);
    return dualserv::RunPasswdCommand(commandLine);
}
