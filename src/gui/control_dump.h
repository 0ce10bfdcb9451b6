// A text picture of the window's controls for tests that drive the real
// program from outside (under wine there is no accessibility bus): every
// visible window and control with its object name, class, place on the
// screen and text, one per line, rewritten whole whenever it changes.
#ifndef BRANTEL_GUI_CONTROL_DUMP_H_
#define BRANTEL_GUI_CONTROL_DUMP_H_

#include <QObject>
#include <QString>
#include <QTimer>

namespace brantel {

// The lines for all visible top-level windows, in a stable order:
// "name<TAB>class<TAB>x,y,w,h<TAB>text" with x,y on the screen; line breaks
// and tabs in texts are written as \n and \t.
QString DumpControls();

// Writes DumpControls() into `file` a few times a second while it changes;
// each version replaces the last at once, so a reader never sees half.
class ControlDumper : public QObject {
  Q_OBJECT

 public:
  ControlDumper(QString file, QObject* parent = nullptr);

 private:
  void Write();

  QString file_;
  QString last_;
  QTimer timer_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_CONTROL_DUMP_H_
