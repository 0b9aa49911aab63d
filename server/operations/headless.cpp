#include "operations/headless.h"

#include <QGuiApplication>

bool isHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}
