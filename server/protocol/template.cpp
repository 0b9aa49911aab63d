/*
 * Fills %1 to %9 in a template with the values in order; for example, "a%2b" with x and y gives
 * "ayb".
 */
#include "template.h"

namespace protocol {

QString fillTemplate(QStringView templ, std::initializer_list<QStringView> values) {
    qsizetype length = templ.size();
    for (QStringView value : values)
        length += value.size();
    QString text;
    text.reserve(length);

    const qsizetype last = templ.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const QChar c = templ[i];
        // A % at the end, or before anything but a digit from 1 to the value count, is copied as
        // it is, and inserted values are not scanned again.
        if (c == u'%' && i < last) {
            const int number = templ[i + 1].digitValue();
            if (number >= 1 && number <= static_cast<int>(values.size())) {
                text += values.begin()[number - 1];
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

} // namespace protocol
