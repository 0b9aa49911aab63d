#include "mainwindow.h"

#include "incoming.h"
#include "ui_mainwindow.h"

#include <QGuiApplication>
#include <cstdio>

namespace {

constexpr quint16 gamePort = 10001;

// Without a display nobody sees the window, so its lines go to standard output as well.
bool isHeadless() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow) {
    ui->setupUi(this);
    incoming = new Incoming(gamePort, this);
    connect(incoming, &Incoming::newPlayer, this, &MainWindow::newPlayer);
    connect(incoming, &Incoming::lostPlayer, this, &MainWindow::lostPlayer);
    connect(incoming, &Incoming::gotPlayerData, this, &MainWindow::gotPlayerData);
}

MainWindow::~MainWindow() {
    delete ui;
}

void MainWindow::newPlayer(PlayerId id) {
    addListLine(QStringLiteral("Player %1 joined").arg(id));
}

void MainWindow::lostPlayer(PlayerId id) {
    addListLine(QStringLiteral("Player %1 left").arg(id));
}

void MainWindow::gotPlayerData(PlayerId, QString) {}

void MainWindow::addListLine(const QString& line) {
    ui->listWidget->addItem(line);
    if (isHeadless()) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
}
