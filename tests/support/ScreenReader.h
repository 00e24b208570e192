#pragma once
// What a screen reader has of this process's windows, read through AT-SPI by
// the reader with_atspi.py names (atspi_tree.py); tests run without it skip.

#include "tests/support/PortChecks.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// The screen reader given by with_atspi.py; empty when the test runs without one.
inline QStringList AtspiReader() {
    const QStringList reader =
        QProcessEnvironment::systemEnvironment().value("SERIALCAM_ATSPI_READER").split(' ');
    return reader.join("").isEmpty() ? QStringList() : reader;
}

/// This process's window named window as a screen reader has it, one line an
/// object, "role<TAB>name", with "description<TAB>..." under one that has a
/// description; false with the reader's words in out when it failed.
/// The tree is answered by this event loop, which runs while the reader reads.
inline bool ReadByScreenReader(const QStringList& reader, const QString& window, QString& out) {
    QProcess dump;
    dump.start(reader.first(),
               reader.mid(1) << QString::number(QCoreApplication::applicationPid()) << window);
    if (!WaitFor([&] { return dump.state() == QProcess::NotRunning; }, 30000)) {
        out = "the reader did not end";
        return false;
    }
    out = QString::fromUtf8(dump.readAllStandardOutput());
    if (dump.exitCode() == 0) return true;
    out += QString::fromUtf8(dump.readAllStandardError());
    return false;
}
