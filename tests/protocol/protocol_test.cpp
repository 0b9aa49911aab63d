/*
 * Checks the text form of the protocol, where messages are brace-and-colon object text inside
 * parentheses. Covered are coordinates shown in hundredths, colours as #rrggbb, template filling,
 * world updates, trail fragments, and the trail snapshot that joins per-block lists. Results are
 * compared as whole strings, so any change in spacing or quoting is caught.
 */
#include "protocol/messages.h"
#include "protocol/template.h"
#include "protocol/values.h"
#include "protocol/wholetrailtext.h"

#include <QTest>
#include <algorithm>

class ProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void coordinateText_data();
    void coordinateText();
    void colourText_data();
    void colourText();
    void fillTemplateTakesValuesAsTheyAre();
    void worldUpdateReadsInFull();
    void trailObjects();
    void trailSnapshot_data();
    void trailSnapshot();
    void newWorldNotice();
};

void ProtocolTest::coordinateText_data() {
    QTest::addColumn<qint64>("world");
    QTest::addColumn<QString>("text");
    // Rows are named by their world value, so a failure shows which input caused it.
    const auto row = [](qint64 world, const char* text) {
        QTest::addRow("%lld", static_cast<long long>(world)) << world << QString(text);
    };
    row(0, "0");
    // A world unit is a hundredth: 1 shows as 0.01 and 12345 as 123.45.
    row(1, "0.01");
    row(-50, "-0.5");
    row(12345, "123.45");
    // The text keeps six significant digits, so 12345.67 shows as 12345.7.
    row(1234567, "12345.7");
    row(99999952, "999999");
    // These two neighbouring inputs sit on the boundary where the six-digit form gives way to
    // exponent notation.
    row(99999953, "1e+06");
    row(123456789, "1.23457e+06");
    // The single-precision 0.01 shows: an exact division would give 10000.4.
    row(1000035, "10000.3");
    row(-123456789, "-1.23457e+06");
    row(100, "1");
    row(-1, "-0.01");
}

void ProtocolTest::coordinateText() {
    QFETCH(qint64, world);
    QFETCH(QString, text);
    QCOMPARE(protocol::coordinateText(world), text);
}

void ProtocolTest::colourText_data() {
    QTest::addColumn<protocol::Rgb>("colour");
    QTest::addColumn<QString>("text");
    const auto row = [](protocol::Rgb colour, const char* text) {
        QTest::addRow("%s", text) << colour << QString(text);
    };
    // Only the low 24 bits form the colour; the top byte, here 0xff, 0x00 or 0x80, never shows.
    row(0xff00ff07, "#00ff07");
    row(0x00ff0000, "#ff0000");
    row(0x800aabcd, "#0aabcd");
}

void ProtocolTest::colourText() {
    QFETCH(protocol::Rgb, colour);
    QFETCH(QString, text);
    QCOMPARE(protocol::colourText(colour), text);
}

void ProtocolTest::fillTemplateTakesValuesAsTheyAre() {
    // A value holding a marker must not be filled again by a later value.
    QCOMPARE(protocol::fillTemplate(u"Player %2: %1", {u"hi %1", u"3"}),
             QString("Player 3: hi %1"));
    // A value of %2 likewise stays literal, and a trailing % with no digit after it is kept.
    QCOMPARE(protocol::fillTemplate(u"%2%1%", {u"a", u"%2"}), QString("%2a%"));
}

void ProtocolTest::worldUpdateReadsInFull() {
    const QString players = protocol::listText(
        {protocol::playerObject(1, 12345, -50, protocol::opaqueRgb(255, 0, 0), true, 2),
         protocol::playerObject(2, 0, 0, protocol::opaqueRgb(0, 255, 7), false, 0)});
    const QString trails = protocol::continuingTrailFragment(5, 0, -1, 12345, -50);
    // Positions go through coordinateText, so 12345 and -50 read as 123.45 and -0.5.
    QCOMPARE(protocol::worldUpdate(players, trails),
             QString("({players: [{id:1,pos:[123.45,-0.5],alive:true,color:'#ff0000',score:2},"
                     "{id:2,pos:[0,0],alive:false,color:'#00ff07',score:0}], "
                     "newTrails: [{id:5,blockX:0,blockY:-1,p:[[123.45,-0.5]]}]})"));
    // Empty players and trails still give empty brackets.
    QCOMPARE(protocol::worldUpdate(players.left(0), {}), QString("({players: [], newTrails: []})"));
    // A negative score keeps its sign, and colour 0 gives #000000.
    QCOMPARE(protocol::playerObject(3, 0, 0, 0, false, -4),
             QString("{id:3,pos:[0,0],alive:false,color:'#000000',score:-4}"));
}

void ProtocolTest::trailObjects() {
    QCOMPARE(protocol::openingTrailFragment(7, protocol::opaqueRgb(1, 2, 3), 2, -1, 100, 200),
             QString("{id:7,color:'#010203',blockX:2,blockY:-1,p:[[1,2]]}"));
    protocol::WholeTrailText trail;
    trail.start(9, protocol::opaqueRgb(0, 0, 255), 0, -1, 0, -50);
    // Allocates exactly size() bytes and accepts the copy only if the end pointer copyTo returns
    // lands on the end of the buffer, so size() must agree with what copyTo writes.
    const auto text = [&] {
        QByteArray text(trail.size(), Qt::Uninitialized);
        return trail.copyTo(text.data()) == text.data() + text.size() ? text : QByteArray();
    };
    QCOMPARE(text(), QByteArray("{id:9,color:'#0000ff',blockX:0,blockY:-1,p:[[0,-0.5]]}"));
    // Each added point is appended to the p list in hundredths text, so (100, 0) reads as [1,0].
    trail.addPoint(100, 0);
    trail.addPoint(12345, 200);
    QCOMPARE(text(), QByteArray("{id:9,color:'#0000ff',blockX:0,blockY:-1,"
                                "p:[[0,-0.5],[1,0],[123.45,2]]}"));
    QCOMPARE(protocol::welcome(12), QString("({clientPlayerId:12})"));
    QCOMPARE(protocol::playerLeft(12), QString("({playerDisconnected:12})"));
}

void ProtocolTest::trailSnapshot_data() {
    QTest::addColumn<QList<QByteArray>>("lists");
    QTest::addColumn<QByteArray>("text");
    // Each list begins with its own separating comma; the snapshot drops the first comma and skips
    // empty lists.
    QTest::newRow("no trails") << QList<QByteArray>{} << QByteArray("({newTrails: []})");
    QTest::newRow("only empty lists")
        << QList<QByteArray>{{}, {}} << QByteArray("({newTrails: []})");
    QTest::newRow("lists joined, empty ones left out")
        << QList<QByteArray>{{}, ",{a},{b}", {}, ",{c}", ",{d}", {}}
        << QByteArray("({newTrails: [{a},{b},{c},{d}]})");
}

void ProtocolTest::trailSnapshot() {
    QFETCH(QList<QByteArray>, lists);
    QFETCH(QByteArray, text);
    protocol::TrailSnapshot snapshot;
    for (const QByteArray& list : lists)
        snapshot.append(list);
    const QList<QByteArray> pieces = snapshot.finish();
    QCOMPARE(pieces.join(), text);
    // Every list but the first goes out as it is, never copied.
    const auto shared = [&](const QByteArray& list) {
        return std::any_of(pieces.begin(), pieces.end(), [&](const QByteArray& piece) {
            return piece.constData() == list.constData();
        });
    };
    // Only non-empty lists are counted, and every one of them except the one that lost its leading
    // comma must appear by pointer among the pieces.
    const qsizetype given = std::count_if(lists.begin(), lists.end(),
                                          [](const QByteArray& list) { return !list.isEmpty(); });
    // With no non-empty lists nothing can be shared, hence the floor at zero.
    QCOMPARE(std::count_if(lists.begin(), lists.end(), shared), std::max<qsizetype>(given - 1, 0));
}

void ProtocolTest::newWorldNotice() {
    QCOMPARE(protocol::newWorldNotice(),
             QString("({serverMessage:'A new world begins',newWorld:true})"));
}

QTEST_APPLESS_MAIN(ProtocolTest)
#include "protocol_test.moc"
