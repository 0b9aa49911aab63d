#include "nickname.h"

#include "format.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <array>
#include <utility>

namespace protocol::binary {

namespace {

constexpr char32_t zeroWidthJoiner = 0x200d;
constexpr char32_t emojiPresentation = 0xfe0f; // variation selector 16
constexpr char32_t combiningKeycap = 0x20e3;

// Characters that show as nothing: Unicode's Default_Ignorable_Code_Point (which a renderer
// draws as nothing whether or not it knows them), and the blank of Braille.
constexpr std::array<std::pair<char32_t, char32_t>, 18> invisible = {{
    {0x00ad, 0x00ad},
    {0x034f, 0x034f},
    {0x061c, 0x061c},
    {0x115f, 0x1160},
    {0x17b4, 0x17b5},
    {0x180b, 0x180f},
    {0x200b, 0x200f},
    {0x202a, 0x202e},
    {0x2060, 0x206f},
    {0x2800, 0x2800},
    {0x3164, 0x3164},
    {0xfe00, 0xfe0f},
    {0xfeff, 0xfeff},
    {0xffa0, 0xffa0},
    {0xfff0, 0xfff8},
    {0x1bca0, 0x1bca3},
    {0x1d173, 0x1d17a},
    {0xe0000, 0xe0fff},
}};

bool isInvisible(char32_t c) {
    return std::any_of(invisible.begin(), invisible.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Neither controls, separators other than the space, nor characters without a glyph of their own.
bool isShowable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    case QChar::Separator_Space:
        return c == u' ';
    default:
        return !isInvisible(c);
    }
}

bool isMark(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

bool isSkinTone(char32_t c) {
    return c >= 0x1f3fb && c <= 0x1f3ff;
}

// Pictographs are symbols of the category So; an emoji may carry its presentation selector or a
// skin tone after it.
bool isPictograph(char32_t c) {
    return QChar::category(c) == QChar::Symbol_Other;
}

// A joiner stands between two emoji, as in a family (man, joiner, woman, joiner, girl) or a
// profession (woman, joiner, staff of Aesculapius).
bool joinsEmoji(const QList<uint>& characters, qsizetype at) {
    qsizetype before = at - 1;
    if (before > 0 && (characters[before] == emojiPresentation || isSkinTone(characters[before])))
        --before;
    return before >= 0 && isPictograph(characters[before]) && at + 1 < characters.size() &&
           isPictograph(characters[at + 1]);
}

// The selector asks for an emoji where a symbol or punctuation mark also has a plain form (a red
// heart, a double exclamation mark), and makes a keycap of a digit, # or * before the keycap.
bool presentsEmoji(const QList<uint>& characters, qsizetype at) {
    if (at == 0)
        return false;
    const char32_t base = characters[at - 1];
    if ((base >= u'0' && base <= u'9') || base == u'#' || base == u'*')
        return at + 1 < characters.size() && characters[at + 1] == combiningKeycap;
    switch (QChar::category(base)) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isAcceptableNickname(const QString& name) {
    const QList<uint> characters = name.toUcs4();
    if (characters.isEmpty() || characters.size() > nicknameCharacters)
        return false;
    bool visibleBase = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == zeroWidthJoiner) {
            if (!joinsEmoji(characters, i))
                return false;
        } else if (c == emojiPresentation) {
            if (!presentsEmoji(characters, i))
                return false;
        } else if (!isShowable(c)) {
            return false;
        } else if (isMark(c)) {
            // A mark is drawn on the character before it; alone, or on a space, it shows nothing.
            if (i == 0 || characters[i - 1] == u' ' || characters[i - 1] == zeroWidthJoiner)
                return false;
        } else if (c != u' ') {
            visibleBase = true;
        }
    }
    return visibleBase;
}

bool isReservedNickname(const QString& name) {
    QString folded = name.normalized(QString::NormalizationForm_KC).toCaseFolded();
    folded.remove(u' ');
    if (folded == u"you")
        return true;
    const QStringView player = u"player";
    if (!folded.startsWith(player))
        return false;
    const QStringView number = QStringView(folded).sliced(player.size());
    return std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace protocol::binary
