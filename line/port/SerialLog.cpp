#include "line/port/SerialLog.h"

// Warnings would show by default; the serial layer logs nothing above info.
Q_LOGGING_CATEGORY(SerialLog, "serialcam.serial", QtWarningMsg)
