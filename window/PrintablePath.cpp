/*
 * Makes a path displayable by escaping its file-system-encoded bytes.
 */
#include "window/PrintablePath.h"

#include "core/text/PrintableText.h"

#include <QFile>

QString PrintablePath(const QString& path) {
    return QString::fromStdString(PrintableText(QFile::encodeName(path).toStdString()));
}
