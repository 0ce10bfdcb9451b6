// The yardstick of the start-up benchmark: the plainest Qt Widgets window of
// the window's size, linked to the same Qt.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare");
  window.resize(960, 650);
  window.show();
  return app.exec();
}
