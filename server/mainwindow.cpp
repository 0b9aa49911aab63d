#include "mainwindow.h"

#include "gameloop.h"
#include "ui_mainwindow.h"

namespace {

constexpr int maximumListLines = 1000;

} // namespace

MainWindow::MainWindow(const GameLoop& game, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow) {
    ui->setupUi(this);
    connect(&game, &GameLoop::playerListLine, this, &MainWindow::addListLine);
}

MainWindow::~MainWindow() {
    delete ui;
}

void MainWindow::addListLine(const QString& line) {
    ui->listWidget->addItem(line);
    // A server runs for days; the window keeps the recent lines only.
    while (ui->listWidget->count() > maximumListLines)
        delete ui->listWidget->takeItem(0);
}
