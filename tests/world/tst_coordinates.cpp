/*
 * Checks BlockCoord, which maps a world position to a 40000-wide cell and hashes it, and
 * BoundingBox, which grows around points and tests containment with a margin. Cells built from a
 * point and from indices must agree in their fields, their equality and their hash. The hash
 * values are pinned to fixed numbers so that the cell map keeps the same layout.
 */
#include "world/coordinates.h"

#include <QTest>
#include <boost/functional/hash.hpp>

class TestCoordinates : public QObject {
    Q_OBJECT

private slots:
    void cellOfPoint_data();
    void cellOfPoint();
    void hash_data();
    void hash();
    void equality();
    void contains_data();
    void contains();
    void extend();
};

void TestCoordinates::cellOfPoint_data() {
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<qint32>("cellX");
    QTest::addColumn<qint32>("cellY");
    const auto row = [](qint64 x, qint64 y, qint32 cx, qint32 cy) {
        QTest::addRow("(%lld,%lld)", x, y) << x << y << cx << cy;
    };
    // Cells come from flooring by 40000. For example, 39999 falls in cell 0, -1 in cell -1, -40001
    // in cell -2 and 80000 in cell 2.
    row(0, 0, 0, 0);
    row(39999, -1, 0, -1);
    row(40000, -40000, 1, -1);
    row(-40001, 80000, -2, 2);
    // -5 and -39999 both floor to -1, not 0, which plain integer division would give.
    row(-5, -39999, -1, -1);
    row(-80000, 79999, -2, 1);
}

void TestCoordinates::cellOfPoint() {
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(qint32, cellX);
    QFETCH(qint32, cellY);
    const BlockCoord fromPoint(Position{x, y});
    const BlockCoord fromIndices(cellX, cellY);
    QCOMPARE(fromPoint.x(), cellX);
    QCOMPARE(fromPoint.y(), cellY);
    QVERIFY(fromPoint == fromIndices);
    // Equal cells must hash equally, or the cell map would file one block under two keys.
    QCOMPARE(fromPoint.hash(), fromIndices.hash());
}

void TestCoordinates::hash_data() {
    QTest::addColumn<qint32>("x");
    QTest::addColumn<qint32>("y");
    QTest::addColumn<quint32>("expected");
    const auto row = [](qint32 x, qint32 y, quint32 hash) {
        QTest::addRow("(%d,%d)", x, y) << x << y << hash;
    };
    // Fixed expected hashes; a change here changes where every cell lands in the map.
    row(0, 0, 0xcd94bfde);
    row(1, 0, 0xcd94bf1d);
    row(0, 1, 0xcd94bfd1);
    row(-1, -1, 0xcd94bf9e);
}

void TestCoordinates::hash() {
    QFETCH(qint32, x);
    QFETCH(qint32, y);
    QFETCH(quint32, expected);
    const BlockCoord cell(x, y);
    QCOMPARE(cell.hash(), expected);
    // The cell map must see the same 32-bit value through Boost's hash.
    QCOMPARE(boost::hash<BlockCoord>()(cell), std::size_t{expected});
}

void TestCoordinates::equality() {
    // The order of x and y matters, so swapped indices are different cells.
    QVERIFY(BlockCoord(1, 2) != BlockCoord(2, 1));
    QVERIFY(!(BlockCoord(1, 2) == BlockCoord(2, 1)));
    QVERIFY(BlockCoord(Position{40000, 80000}) == BlockCoord(1, 2));
}

void TestCoordinates::contains_data() {
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<bool>("inside");
    const auto row = [](qint64 x, qint64 y, bool inside) {
        QTest::addRow("(%lld,%lld)", x, y) << x << y << inside;
    };
    // The box (0,0)-(0,0) with margin 500: lower edges inclusive, upper edges exclusive.
    row(-500, -500, true);
    // With the margin the box covers -500 up to 499 on each axis: the lower edge counts and the
    // upper does not.
    row(499, 499, true);
    row(500, 0, false);
    row(0, 500, false);
    row(-501, 0, false);
    row(0, -501, false);
}

void TestCoordinates::contains() {
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(bool, inside);
    // A box with min and max both at the origin, so only the margin gives it size.
    const BoundingBox box{{0, 0}, {0, 0}};
    QCOMPARE(box.contains(Position{x, y}, 500), inside);
}

void TestCoordinates::extend() {
    BoundingBox box{{0, 0}, {0, 0}};
    // Each axis grows on its own: x = -7 lowers min.x while y = 9 raises max.y, and the other
    // bounds stay at 0.
    box.extend(Position{-7, 9});
    QCOMPARE(box.min, (Position{-7, 0}));
    QCOMPARE(box.max, (Position{0, 9}));
    // (-3,4) already lies inside, so the box does not change.
    box.extend(Position{-3, 4});
    QCOMPARE(box.min, (Position{-7, 0}));
    QCOMPARE(box.max, (Position{0, 9}));
}

QTEST_APPLESS_MAIN(TestCoordinates)
#include "tst_coordinates.moc"
