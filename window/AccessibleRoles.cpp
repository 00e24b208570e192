/*
 * Installs an accessibility factory in Qt that chooses a role by the class name asked about; null
 * for any other name leaves the widget to Qt's own choice.
 */
#include "window/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* ViewerRole(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("Form1") || className == QLatin1String("InspectorWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("PictureView") || className == QLatin1String("InspectorView") ||
        className == QLatin1String("InspectorLegend") ||
        className == QLatin1String("InspectorHistogram"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    return nullptr;
}

} // namespace

void UseAccessibleRoles() {
    // The static's initializer runs once, so a second call installs nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(ViewerRole);
        return true;
    }();
    (void)installed;
}
