// The floor of a window: a QMainWindow with an empty QListView and a status bar, the size of
// the program's window, titled "floor_qt". With --exit-at-paint it ends as soon as its first
// paint is flushed, as the program does with QM_TRACE_START=paint, so whole starts can be timed.
// With --clocks its status bar shows two clocks, local and UTC, each in a framed panel of fixed
// size drawn anew every second as the program's are: what a window with the program's two clocks
// costs a second, and nothing else.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringListModel>
#include <QTimer>
#include <cstdlib>
#include <cstring>

namespace {

class TFloorWindow : public QMainWindow {
 public:
  explicit TFloorWindow(bool exitAtPaint) : FExitAtPaint(exitAtPaint) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Paint && FExitAtPaint && !FPainted) {
      FPainted = true;
      QTimer::singleShot(0, [] { std::_Exit(0); });
    }
    return QMainWindow::event(e);
  }

 private:
  bool FExitAtPaint;
  bool FPainted = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto given = [argc, argv](const char* option) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], option) == 0) return true;
    return false;
  };
  TFloorWindow window(given("--exit-at-paint"));
  window.setWindowTitle(QStringLiteral("floor_qt"));
  QStringListModel model;
  auto* list = new QListView;
  list->setModel(&model);
  window.setCentralWidget(list);
  QTimer tick;
  if (given("--clocks")) {
    QLabel* clocks[2];
    for (QLabel*& clock : clocks) {
      clock = new QLabel(QStringLiteral(" 00:00:00  00/00/00 LOCAL"));
      clock->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      clock->setAutoFillBackground(true);
      clock->setFixedSize(150, clock->sizeHint().height());
      window.statusBar()->addWidget(clock);
    }
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [clocks] {
      clocks[0]->setText(
          QDateTime::currentDateTime().toString(QStringLiteral(" hh:mm:ss  MM/dd/yy 'LOCAL'")));
      clocks[1]->setText(
          QDateTime::currentDateTimeUtc().toString(QStringLiteral(" hh:mm:ss  MM/dd/yy 'UTC'")));
    });
    tick.start();
  } else {
    window.statusBar()->showMessage(QStringLiteral("Ready"));
  }
  window.resize(680, 449);
  window.show();
  return QApplication::exec();
}
