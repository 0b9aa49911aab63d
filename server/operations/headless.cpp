/*
 * Decides whether anyone can see a window, and sends a failure report to a message box on a
 * desktop or to standard error otherwise.
 */
#include "operations/headless.h"

#include <cstdio>

#ifndef GRELLOW_HEADLESS
#include <QGuiApplication>
#include <QMessageBox>
#endif

bool isHeadless() {
#ifdef GRELLOW_HEADLESS
    return true;
#else
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
#endif
}

void reportToOperator(const QString& title, const QString& text) {
#ifndef GRELLOW_HEADLESS
    if (!isHeadless()) {
        QMessageBox::critical(nullptr, title, text);
        return;
    }
#endif
    // Reached in a headless build, and on the offscreen or minimal platform.
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
}
