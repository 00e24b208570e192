#include "serial/RememberedLine.h"

#include <QSettings>

LineChoice LoadRememberedLine() {
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, "serialcam", "serialcam");
    LineChoice line;
    line.Port = settings.value("line/port").toString().toStdString();
    line.Baud = settings.value("line/baud", CameraBaud).toInt();
    return line;
}

void SaveRememberedLine(const LineChoice& line) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "serialcam", "serialcam");
    settings.setValue("line/port", QString::fromStdString(line.Port));
    settings.setValue("line/baud", line.Baud);
}
