// The yardstick of the start-up benchmark: the plainest Qt Widgets window of
// the window's size, linked to the same Qt, with one label in a layout (so
// its font is loaded before the window maps, as in any window with text).
//
//   bare_window                 a Latin label
//   bare_window --cjk           a Chinese label (a CJK face to find and load)
//   bare_window --cjk-own-font  the Chinese label in the window's own font
//                               (the same face, from gui/window_font.h)
//   bare_window --no-text       no text at all (no font is loaded before the map)
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

#include "gui/window_font.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  const bool own_font = std::strcmp(mode, "--cjk-own-font") == 0;
  if (own_font) QApplication::setFont(brantel::WindowFont());
  QWidget window;
  window.setWindowTitle("bare");
  if (std::strcmp(mode, "--no-text") != 0) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(std::strcmp(mode, "--cjk") == 0 || own_font
                                     ? QString::fromUtf8("读取控制器配置参数")
                                     : QString("Read the controller's settings")));
  }
  window.resize(960, 650);
  window.show();
  return app.exec();
}
