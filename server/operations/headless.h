#pragma once

#include <QString>

// Whether the server runs without a screen: built without a GUI, or on Qt's offscreen or minimal
// platform, where nobody sees its window or could dismiss a message box.
bool isHeadless();

// Tells the person who started the server of a failure they must act on: in a message box on a
// desktop, on standard error headless.
void reportToOperator(const QString& title, const QString& text);
