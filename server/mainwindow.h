#pragma once

#include <QMainWindow>
#include <QString>

namespace Ui {
class MainWindow;
}
class GameLoop;

// The server's console window on a desktop: lists players joining and leaving.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const GameLoop& game, QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    void addListLine(const QString& line);

    Ui::MainWindow* ui;
};
