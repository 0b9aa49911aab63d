#pragma once

// Whether the server runs on a platform without a screen (Qt's offscreen or minimal platform),
// where nobody sees its window or could dismiss a message box.
bool isHeadless();
