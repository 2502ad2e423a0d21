#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct CommandResult
{
    int exitCode = -1;
    bool finished = false;
    QByteArray output;
    QByteArray errors;
    // The command line and what it printed, for a failure message.
    QString report;

    bool succeeded() const { return finished && exitCode == 0; }
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
    int timeoutSeconds = 120);

// The Release tree that the package tests install and pack: configured and built on
// the first call of a run, incrementally when it already exists. Returns the build
// log when that failed, else an empty string.
QString buildReleaseTree();
QString releaseTreePath();

// Everything an install puts in place, relative to the prefix, sorted by path, each
// as "<octal mode> <path>".
QStringList expectedInstalledFiles();

// The files below a folder in the same form, relative to it.
QStringList filesBelow(const QString &root);

// An environment with no display, to show that a command needs none.
QProcessEnvironment environmentWithoutDisplay();
