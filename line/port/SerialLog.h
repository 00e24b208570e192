#pragma once
// The serial layer's quiet fallbacks and line events, for whoever has to
// find out why a port misbehaves: off unless asked for, as with
// QT_LOGGING_RULES="serialcam.*=true".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(SerialLog)
