/*
 * Checks the binary protocol at the byte level: ByteWriter's encoding of single values, how
 * readClientMessage sorts incoming payloads into kinds with their values and reasons, the nickname
 * rules, and the step and world-state messages built from a World. Expected bytes are either
 * spelled out with bytes() or built with a second ByteWriter. Both sides are compared as spaced
 * hex, so a failure shows the byte that differs. The first byte of a client payload selects its
 * type: 1 for a key, 2 for a name, 3 for a resync and 4 for a ping.
 */
#include "protocol/binary/bytewriter.h"
#include "protocol/binary/clientmessage.h"
#include "protocol/binary/stepmessage.h"
#include "protocol/binary/worldstate.h"
#include "world/patch.h"
#include "world/world.h"

#include <QTest>

using protocol::binary::ByteWriter;
using protocol::binary::ClientMessage;

// Needed so Kind can serve as a QTest data column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(ClientMessage::Kind)

namespace {

// Builds a byte array from ints, keeping each as one byte, so values such as 0xc3 can be written
// without char sign concerns.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A nickname payload is type byte 2 followed by the name's UTF-8 bytes, with no length in between.
QByteArray nicknameMessage(const QString& name) {
    return bytes({2}) + name.toUtf8();
}

} // namespace

class EventProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void clientMessages_data();
    void clientMessages();
    void nicknames_data();
    void nicknames();
    void stepMessageListsOnlyWhatHappened();
    void worldStateCodesPointsByTheChangeOfTheirStep();
};

void EventProtocolTest::values_data() {
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
    // Each row pairs the bytes a fresh ByteWriter produced with the bytes expected from it.
    const auto row = [](const char* name, const ByteWriter& w, QByteArray expected) {
        QTest::newRow(name) << w.data() << expected;
    };
    row("uint 0", ByteWriter().uint(0), bytes({0}));
    row("uint 127", ByteWriter().uint(127), bytes({0x7f}));
    // Unsigned values take 7 bits per byte, low bits first, with the top bit set on every byte but
    // the last: 300 is 0b100101100, so the first byte is 0x2c|0x80 = 0xac and the second is 300>>7
    // = 2.
    row("uint 128", ByteWriter().uint(128), bytes({0x80, 0x01}));
    row("uint 300", ByteWriter().uint(300), bytes({0xac, 0x02}));
    row("sint 0", ByteWriter().sint(0), bytes({0}));
    // Signed values are first mapped zigzag, -1 to 1 and 1 to 2, then encoded the same way: -377
    // becomes 753, written as 0x71|0x80 = 0xf1 followed by 753>>7 = 5.
    row("sint -1", ByteWriter().sint(-1), bytes({1}));
    row("sint 1", ByteWriter().sint(1), bytes({2}));
    row("sint -377", ByteWriter().sint(-377), bytes({0xf1, 0x05}));
    // The lowest qint64 maps to 2^64−1, which needs ten 7-bit groups: nine bytes of 0xff and a
    // final 0x01.
    row("sint min", ByteWriter().sint(std::numeric_limits<qint64>::min()),
        bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
    // Fixed-width values are little-endian, lowest byte first.
    row("u32", ByteWriter().u32(0x01020304), bytes({4, 3, 2, 1}));
    // 1.5f has the IEEE bit pattern 0x3fc00000, which is written lowest byte first.
    row("f32 1.5", ByteWriter().f32(1.5f), bytes({0, 0, 0xc0, 0x3f}));
    row("rgb", ByteWriter().rgb(protocol::opaqueRgb(1, 2, 3)), bytes({1, 2, 3}));
    // Text is a length in UTF-8 bytes followed by those bytes: ë takes two bytes, so Zoë has
    // length 4.
    row("text", ByteWriter().text(QStringLiteral("Zoë")), bytes({4, 'Z', 'o', 0xc3, 0xab}));
}

void EventProtocolTest::values() {
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    QCOMPARE(written.toHex(' '), expected.toHex(' '));
}

void EventProtocolTest::clientMessages_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<ClientMessage::Kind>("kind");
    QTest::addColumn<QString>("value"); // the command, the name or the token
    using Kind = ClientMessage::Kind;
    const auto row = [](const char* name, QByteArray payload, Kind kind, QString value = {}) {
        QTest::newRow(name) << payload << kind << value;
    };
    row("leftdown", bytes({1, 1}), Kind::Command, "leftdown");
    row("leftup", bytes({1, 2}), Kind::Command, "leftup");
    row("rightdown", bytes({1, 3}), Kind::Command, "rightdown");
    row("rightup", bytes({1, 4}), Kind::Command, "rightup");
    row("spacedown", bytes({1, 5}), Kind::Command, "spacedown");
    // Only key codes 1 to 5 exist, and a key payload must be exactly two bytes long.
    row("key 0", bytes({1, 0}), Kind::Malformed);
    row("key 6", bytes({1, 6}), Kind::Malformed);
    row("key without its key", bytes({1}), Kind::Malformed);
    row("key with a byte more", bytes({1, 1, 0}), Kind::Malformed);
    row("empty", QByteArray(), Kind::Malformed);
    row("unknown type", bytes({9}), Kind::Malformed);
    row("type 0", bytes({0, 1}), Kind::Malformed);
    row("resync", bytes({3}), Kind::Resync);
    row("resync with a byte more", bytes({3, 0}), Kind::Malformed);
    // The token is four bytes read little-endian, so 0x12345678 gives 305419896, which is compared
    // as decimal text.
    row("ping", bytes({4, 0x78, 0x56, 0x34, 0x12}), Kind::Ping, "305419896");
    row("ping cut short", bytes({4, 1, 2, 3}), Kind::Malformed);
    row("name", nicknameMessage("Ann"), Kind::Nickname, "Ann");
    row("name with a space", nicknameMessage("Ann B"), Kind::Nickname, "Ann B");
    // The limit is 16 characters: a name of 16 letters passes, while a name of 17 is refused.
    row("name of 16", nicknameMessage(QString(16, u'a')), Kind::Nickname, QString(16, u'a'));
    // Sixteen of this character take 48 bytes in UTF-8 and pass, while 22 take 66 bytes, which is
    // over 64 and makes the name invalid rather than refused.
    row("name of 16 non-ASCII", nicknameMessage(QString(16, u'李')), Kind::Nickname,
        QString(16, u'李'));
    row("name with an emoji", nicknameMessage(QStringLiteral("🐑 sheep")), Kind::Nickname,
        QStringLiteral("🐑 sheep"));
    row("name right to left", nicknameMessage(QStringLiteral("بدر")), Kind::Nickname,
        QStringLiteral("بدر"));
    // An empty name is InvalidName, whereas a name of only spaces is RefusedName.
    row("name empty", bytes({2}), Kind::InvalidName);
    row("name of 17", nicknameMessage(QString(17, u'a')), Kind::RefusedName);
    row("name over 64 bytes", nicknameMessage(QString(22, u'李')), Kind::InvalidName);
    row("name only spaces", nicknameMessage("   "), Kind::RefusedName);
    row("name with a line feed", nicknameMessage("a\nb"), Kind::RefusedName);
    row("name with a tab", nicknameMessage("a\tb"), Kind::RefusedName);
    row("name with DEL", nicknameMessage("a\x7f"), Kind::RefusedName);
    row("name with C1 control", nicknameMessage(QStringLiteral("a\u0085")), Kind::RefusedName);
    row("name with right-to-left override", nicknameMessage(QStringLiteral("a\u202eb")),
        Kind::RefusedName);
    row("name with isolate", nicknameMessage(QStringLiteral("a\u2067b")), Kind::RefusedName);
    row("name with zero width space", nicknameMessage(QStringLiteral("a\u200bb")),
        Kind::RefusedName);
    row("name with byte order mark", nicknameMessage(QStringLiteral("\ufeffa")), Kind::RefusedName);
    row("name with line separator", nicknameMessage(QStringLiteral("a\u2028")), Kind::RefusedName);
    row("name with no-break space", nicknameMessage(QStringLiteral("a\u00a0b")), Kind::RefusedName);
    row("name of Hangul filler", nicknameMessage(QStringLiteral("\u3164")), Kind::RefusedName);
    row("name with private use", nicknameMessage(QStringLiteral("a\ue000")), Kind::RefusedName);
    row("name unassigned", nicknameMessage(QStringLiteral("a\U000e0080")), Kind::RefusedName);
    // Bytes that are not UTF-8, a sequence cut off partway, or an encoded surrogate all give
    // InvalidName rather than RefusedName.
    row("name not UTF-8", bytes({2, 'a', 0xff}), Kind::InvalidName);
    row("name cut in a character", bytes({2, 'a', 0xc3}), Kind::InvalidName);
    row("name as a surrogate", bytes({2, 0xed, 0xa0, 0x80}), Kind::InvalidName);
}

void EventProtocolTest::clientMessages() {
    QFETCH(QByteArray, payload);
    QFETCH(ClientMessage::Kind, kind);
    QFETCH(QString, value);
    // The payload is decoded once, and which fields get checked depends on the expected kind.
    const ClientMessage message = protocol::binary::readClientMessage(payload);
    QCOMPARE(message.kind, kind);
    if (kind == ClientMessage::Kind::Command)
        QCOMPARE(message.command.toString(), value);
    if (kind == ClientMessage::Kind::Nickname)
        QCOMPARE(message.name, value);
    if (kind == ClientMessage::Kind::Ping)
        QCOMPARE(QString::number(message.token), value);
    // Malformed and InvalidName results must carry a non-empty reason.
    if (kind == ClientMessage::Kind::Malformed || kind == ClientMessage::Kind::InvalidName)
        QVERIFY(!message.reason.isEmpty());
}

// What a name must be beyond its length and encoding: visible, whole emoji sequences kept, and
// none of the labels the page gives players itself. The reason is what the log says.
void EventProtocolTest::nicknames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // empty when the name is taken
    const auto row = [](const char* label, const QString& name, const char* refusal = "") {
        QTest::newRow(label) << name << QString::fromLatin1(refusal);
    };
    // These are the two refusal reasons, one for invisible or stray characters and one for names
    // that copy the page's own labels.
    const char* invisible = "nickname refused";
    const char* reserved = "nickname reserved";
    // Joiners and selectors are accepted inside well-formed emoji sequences, such as this family
    // joined by U+200D.
    row("family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    row("profession", QStringLiteral("\U0001F469\u200D\u2695\uFE0F"));
    row("profession with skin tone", QStringLiteral("\U0001F469\U0001F3FD\u200D\u2695\uFE0F"));
    row("rainbow flag", QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"));
    row("red heart", QStringLiteral("Ann \u2764\uFE0F"));
    row("double exclamation", QStringLiteral("Go\u203C\uFE0F"));
    row("keycap", QStringLiteral("1\uFE0F\u20E3"));
    row("combining diaeresis", QStringLiteral("Zoe\u0308"));
    row("two marks on one letter", QStringLiteral("a\u0301\u0323"));
    // The same joiner is refused between letters, dangling after or before an emoji, or on its
    // own.
    row("joiner between letters", QStringLiteral("a\u200Db"), invisible);
    row("joiner after an emoji", QStringLiteral("\U0001F411\u200D"), invisible);
    row("joiner before an emoji", QStringLiteral("a\u200D\U0001F411"), invisible);
    row("joiner alone", QStringLiteral("\u200D"), invisible);
    // U+FE0F passes only where a sequence uses it; on a plain letter, or on a digit with no keycap
    // after it, it is refused.
    row("emoji selector alone", QStringLiteral("\uFE0F"), invisible);
    row("emoji selector on a letter", QStringLiteral("a\uFE0F"), invisible);
    row("emoji selector on a digit", QStringLiteral("1\uFE0F"), invisible);
    row("text selector", QStringLiteral("\u2764\uFE0E"), invisible);
    row("grapheme joiner alone", QStringLiteral("\u034F"), invisible);
    row("grapheme joiner in a name", QStringLiteral("a\u034Fb"), invisible);
    row("Khmer inherent vowel", QStringLiteral("\u17B4"), invisible);
    row("Mongolian selector", QStringLiteral("a\u180Bb"), invisible);
    // Combining marks are accepted on a letter, even two on one letter, but not alone or on a
    // space.
    row("lone combining mark", QStringLiteral("\u0301"), invisible);
    row("combining mark on a space", QStringLiteral("a \u0301"), invisible);
    row("soft hyphen", QStringLiteral("a\u00ADb"), invisible);
    row("tag characters", QStringLiteral("a\U000E0067\U000E007F"), invisible);
    // Reserved names are matched regardless of case, spaces and full-width forms, so YOU, Y o u
    // and full-width You all count as You.
    row("You", QStringLiteral("You"), reserved);
    row("you in capitals", QStringLiteral("YOU"), reserved);
    row("you spaced", QStringLiteral("Y o u"), reserved);
    row("you in full width", QStringLiteral("\uFF39\uFF4F\uFF55"), reserved);
    // Player followed by digits is reserved whatever the spacing, case or digit width, and so is
    // Player on its own.
    row("numbered player", QStringLiteral("Player 21"), reserved);
    row("numbered player run together", QStringLiteral("player21"), reserved);
    row("numbered player in capitals", QStringLiteral("PLAYER  7"), reserved);
    row("player without a number", QStringLiteral("Player"), reserved);
    row("numbered player in full width digits", QStringLiteral("Player \uFF12\uFF11"), reserved);
    // Near misses pass: a word that starts with You, or Player followed by a word or by a number
    // with a letter in it.
    row("a name beginning with you", QStringLiteral("Young"));
    row("a player with a name", QStringLiteral("Player One"));
    row("a numbered player with a letter", QStringLiteral("Player 2b"));
}

void EventProtocolTest::nicknames() {
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    const ClientMessage message = protocol::binary::readClientMessage(nicknameMessage(name));
    // An empty refusal means the name must come back unchanged as a Nickname.
    if (refusal.isEmpty()) {
        QCOMPARE(message.kind, ClientMessage::Kind::Nickname);
        QCOMPARE(message.name, name);
    } else {
        QCOMPARE(message.kind, ClientMessage::Kind::RefusedName);
        QCOMPARE(message.reason, refusal);
    }
}

// Sections come in tag order, only when they hold something, ids by difference where the order
// does not matter and as they are where it does.
void EventProtocolTest::stepMessageListsOnlyWhatHappened() {
    World world;
    StepEvents events;
    events.step = 300;
    // Keys are given with player 9 first, yet the expected bytes list player 4 first, so the
    // writer puts keys in id order.
    events.keys = {{9, true, false}, {4, false, true}};
    // Trails stay in their given order, 70 by player 9 and then 71 by player 4, because each owner
    // is paired with a trail id by position.
    events.opens = {{9, 70}, {4, 71}};
    events.wallDeaths = {{9, 4}};
    const QByteArray message = protocol::binary::stepMessage(world, events);
    const QByteArray expected = bytes({3, 0xac, 0x02, 0, 0, 0, 0, // step 300, check of no players
                                       4, 5, 2, 4, 2, 5, 1,        // keys: 4 right, 9 left
                                       7, 4, 70, 2, 9, 4,          // trails 70, 71 by 9, 4
                                       8, 3, 1, 9, 4});            // 9 died on the trail of 4
    QCOMPARE(message.toHex(' '), expected.toHex(' '));
}

void EventProtocolTest::worldStateCodesPointsByTheChangeOfTheirStep() {
    World world;
    // A single player whose current patch is set, so the state has to name that patch's id.
    auto player = std::make_shared<Player>(5);
    player->alive = true;
    player->position = {-3, 4};
    player->heading = 1.5f;
    player->score = 2;
    player->name = QStringLiteral("Ann");
    world.players.emplace(5, player);
    auto patch = std::make_shared<Patch>();
    patch->color = protocol::opaqueRgb(1, 2, 3);
    // Four points 377 apart in x, with the last also 10 up, so that the second-order coding is
    // visible.
    for (const Position& p : {Position{100, 0}, Position{477, 0}, Position{854, 0}, Position{1231, 10}})
        patch->addPoint(p);
    auto block = std::make_shared<Block>(BlockCoord(0, 0));
    // The expected bytes read patch->id and nextPatchId after this point, so they follow whatever
    // ids earlier code handed out instead of fixed numbers.
    block->file(++nextPatchKey, patch);
    world.blocks.emplace(BlockCoord(0, 0), block);
    player->currentPatch = patch.get();

    ByteWriter expected;
    expected.u8(2).uint(0).uint(nextPatchId + 1).uint(1);
    expected.uint(5).u8(1 | 8 | 16).rgb(player->color).sint(-3).sint(4).f32(1.5f).sint(2);
    expected.uint(patch->id).text(QStringLiteral("Ann"));
    // The first point is written whole as (100, 0), followed by the first step (377, 0) as it is.
    expected.uint(1).uint(patch->id).rgb(patch->color).uint(4).sint(100).sint(0);
    // Each later step is written as its change from the step before: 477→854 repeats (377, 0) and
    // so gives (0, 0), while 854→1231 is (377, 10) and so gives (0, 10).
    expected.sint(377).sint(0).sint(0).sint(0).sint(0).sint(10);
    QCOMPARE(protocol::binary::worldStateMessage(world).toHex(' '), expected.data().toHex(' '));
}

QTEST_APPLESS_MAIN(EventProtocolTest)
#include "eventprotocol_test.moc"
