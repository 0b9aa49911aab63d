#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>

namespace protocol {

// Replaces each marker %1 … %9 of the template by the value of that number, in one pass, so a
// value that itself holds "%1" is copied as it is and never taken for a marker.
QString fillTemplate(QStringView templ, std::initializer_list<QStringView> values);

} // namespace protocol
