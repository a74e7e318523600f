#pragma once
#include <QString>
#include <QStringList>

// What the command line asks of this run.
struct CommandLine {
    QString configDir; // --config-dir: the settings folder; empty for the usual one
    QString port;      // --port: the port for this run only; empty for the stored one
    QString error;     // an option not understood; the program says it and ends
    bool helpShown = false; // --help or --version answered; the program ends
    QString output;    // what --help or --version print
};

// arguments as QCoreApplication::arguments() gives them (the program's name first).
CommandLine parseCommandLine(const QStringList& arguments);
