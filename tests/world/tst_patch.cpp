/*
 * Checks the trail text a Patch produces. Each addPoint call returns one fragment: the first
 * carries the colour and the block of the first point, and later ones carry only the id, that
 * block and the new point. Coordinates are printed divided by 100. The bounds grow to cover every
 * point added. wholeTrailText renders all of the points in one object. Each constructed Patch
 * takes the next value of the global nextPatchId.
 */
#include "snapshotoracle.h"
#include "world/patch.h"
#include "worldfixture.h"

class TestPatch : public QObject {
    Q_OBJECT

private slots:
    void fragments_data();
    void fragments();
    void wholeText_data();
    void wholeText();
    void idsCountUp();
};

void TestPatch::fragments_data() {
    QTest::addColumn<QList<Position>>("points");
    QTest::addColumn<QStringList>("expected"); // %1 stands for the patch's id
    QTest::addColumn<Position>("min");
    QTest::addColumn<Position>("max");

    QTest::newRow("first point (100,200)")
        << QList<Position>{{100, 200}}
        << QStringList{"{id:%1,color:'#00ff00',blockX:0,blockY:0,p:[[1,2]]}"} << Position{100, 200}
        << Position{100, 200};
    // The second point, at x 40100, gives blockX 0 like the first, so the fragment's block comes
    // from the patch's first point and not from the new one.
    QTest::newRow("later point in another cell keeps the first point's cell")
        << QList<Position>{{100, 200}, {40100, 200}}
        << QStringList{"{id:%1,color:'#00ff00',blockX:0,blockY:0,p:[[1,2]]}",
                       "{id:%1,blockX:0,blockY:0,p:[[401,2]]}"}
        << Position{100, 200} << Position{40100, 200};
    QTest::newRow("first point (-1,-1) in a negative cell")
        << QList<Position>{{-1, -1}}
        << QStringList{"{id:%1,color:'#00ff00',blockX:-1,blockY:-1,p:[[-0.01,-0.01]]}"}
        << Position{-1, -1} << Position{-1, -1};
    // The bounds are kept per axis: min takes x -7 from the second point and y 0 from the first,
    // so it is (-7,0), while max is (0,9).
    QTest::newRow("(0,0) then (-7,9) widens the bounds both ways")
        << QList<Position>{{0, 0}, {-7, 9}}
        << QStringList{"{id:%1,color:'#00ff00',blockX:0,blockY:0,p:[[0,0]]}",
                       "{id:%1,blockX:0,blockY:0,p:[[-0.07,0.09]]}"}
        << Position{-7, 0} << Position{0, 9};
}

void TestPatch::fragments() {
    QFETCH(QList<Position>, points);
    QFETCH(QStringList, expected);
    QFETCH(Position, min);
    QFETCH(Position, max);
    Patch patch;
    // The top byte, 0xff, is dropped from the text, which prints '#00ff00'.
    patch.color = 0xff00ff00;
    for (qsizetype i = 0; i < points.size(); ++i)
        QCOMPARE(patch.addPoint(points[i]), expected[i].arg(patch.id));
    QCOMPARE(patch.points, std::vector<Position>(points.begin(), points.end()));
    QCOMPARE(patch.bounds.min, min);
    QCOMPARE(patch.bounds.max, max);
}

void TestPatch::wholeText_data() {
    QTest::addColumn<QList<Position>>("points");
    QTest::addColumn<QString>("expected");
    QTest::newRow("three points")
        << QList<Position>{{0, 0}, {100, 0}, {200, 0}}
        << "{id:%1,color:'#ff0000',blockX:0,blockY:0,p:[[0,0],[1,0],[2,0]]}";
    // -40001 falls in blockX -2, while (-1,-1) above falls in -1.
    QTest::newRow("one point") << QList<Position>{{-40001, 5}}
                               << "{id:%1,color:'#ff0000',blockX:-2,blockY:0,p:[[-400.01,0.05]]}";
}

void TestPatch::wholeText() {
    QFETCH(QList<Position>, points);
    QFETCH(QString, expected);
    Patch patch;
    patch.color = 0xffff0000;
    for (const Position& p : points)
        patch.addPoint(p);
    QCOMPARE(wholeTrailText(patch), expected.arg(patch.id));
}

void TestPatch::idsCountUp() {
    // The test assumes no other Patch is constructed between reading the counter and the two
    // constructions below.
    const quint32 before = nextPatchId;
    const Patch first;
    const Patch second;
    QCOMPARE(first.id, before + 1);
    QCOMPARE(second.id, before + 2);
    QCOMPARE(nextPatchId, before + 2);
}

QTEST_APPLESS_MAIN(TestPatch)
#include "tst_patch.moc"
