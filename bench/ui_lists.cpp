// The Sync Center's drawn lists with 1,000 rules and a full log of 512 entries: a full repaint of
// each list, scrolling frame by frame, and the CPU an open, idle window uses. Each figure is set
// against a reference painted in the same run: Qt's own QListView over the same names.
//   orvel_bench_ui_lists
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

#include "engine/service/SyncService.h"
#include "toolkit/FXApplication.h"
#include "toolkit/FXThemeManager.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/synccenter/ServiceLink.h"

namespace {

using orvel::windows::TDrawnListView;
using orvel::windows::TFormHome;

// User plus system CPU time of this process in seconds, from getrusage. The microsecond parts are
// added and divided by 1e6.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds per full paint of `widget`, best of 5 rounds of `count` paints.
double PaintMs(QWidget* widget, int count) {
  // Rendering into an offscreen image of the widget's size paints the whole widget each time,
  // without a window system.
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) widget->render(&image);
    // best starts at 1e9 ms, so the first round always replaces it. Each round's time is divided
    // by count to give milliseconds per paint.
    best = std::min(best, timer.nsecsElapsed() / 1e6 / count);
  }
  return best;
}

// Frames per second while the list moves by 5 px per frame through `frames` frames.
double ScrollFps(TDrawnListView* list, int frames) {
  QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  // Starting from offset 0 makes every call scroll through the same rows.
  list->SetScrollOffset(0);
  QElapsedTimer timer;
  timer.start();
  for (int frame = 0; frame < frames; ++frame) {
    list->SetScrollOffset(list->ScrollOffset() + TDrawnListView::kWheelStep);
    list->viewport()->render(&image);
  }
  // The elapsed time covers both the offset change and the paint of each frame. 400 frames in 2 s
  // give 200 frames/s.
  return frames / (timer.nsecsElapsed() / 1e9);
}

double ReferencePaintMs(const QStringList& names, QSize size) {
  QStringListModel model(names);
  QListView view;
  view.setModel(&model);
  // Gets uniform item sizes and the rules list's viewport size. show and processEvents lay the
  // view out before it is timed.
  view.setUniformItemSizes(true);
  view.resize(size);
  view.show();
  QApplication::processEvents();
  return PaintMs(view.viewport(), 50);
}

// CPU share of one core over `seconds` of the event loop.
double IdleShare(double seconds) {
  const double cpu = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  // CPU seconds over wall seconds, where 1.0 is one core busy throughout. 0.05 s of CPU over 5 s
  // gives 0.01, printed by the caller as 1 %.
  return (CpuSeconds() - cpu) / (wall.nsecsElapsed() / 1e9);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  // Uses the offscreen platform unless one was set, so the benchmark runs without a display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orvel::toolkit::FXApplication application(argc, argv);
  orvel::toolkit::FXThemeManager theme;
  QTemporaryDir folder;
  orvel::TSyncService service({folder.path().toStdString() + "/data/", folder.path().toStdString() + "/cache"});
  std::vector<orvel::TSyncItem> rules;
  QStringList names;
  for (int i = 0; i < 1000; ++i) {
    orvel::TSyncItem rule;
    rule.Name = "Rule number " + std::to_string(i) + " with a name of usual length";
    rule.Description = "Keeps the folders of project " + std::to_string(i) +
                       " identical on the laptop, the file server and the backup disk in the cellar.";
    rule.Identifier = "rule" + std::to_string(i);
    // 2 + i % 11 gives each rule 2 to 12 default locations.
    for (int l = 0; l < 2 + i % 11; ++l) rule.Locations.emplace_back();
    rules.push_back(std::move(rule));
    names << QString::fromStdString(rules.back().Name);
  }
  service.SetRules(std::move(rules));
  service.SetMaxLogSize(512);
  // Adds 600 entries, more than the 512 set as the maximum log size, with the mode cycling through
  // i % 4.
  for (int i = 0; i < 600; ++i)
    service.AddLog("Copy File", "Copied \"/home/anna/Documents/file" + std::to_string(i) + ".odt\" to the server.",
                   static_cast<orvel::TLogMode>(i % 4));

  orvel::windows::TServiceLink link(service, nullptr);
  link.Poll();
  auto* form = new TFormHome(link);
  form->resize(TFormHome::kDesignWidth, TFormHome::kDesignHeight);
  form->show();
  form->ShowPage(2);
  // Five rounds of processEvents let pending show, layout and paint events run before anything is
  // timed.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();

  std::printf("rules %d, log entries %d, list viewport %dx%d\n", form->RulesModel()->rowCount(),
              form->LogModel()->rowCount(), form->RulesList()->viewport()->width(),
              form->RulesList()->viewport()->height());
  const double rulesMs = PaintMs(form->RulesList()->viewport(), 50);
  // The reference view gets the rules list's viewport size. The same reference also serves for the
  // log list's ratio.
  const double reference = ReferencePaintMs(names, form->RulesList()->viewport()->size());
  std::printf("rules list full repaint: %.3f ms (QListView reference %.3f ms, ratio %.2f) (target <= 8 ms, %s)\n",
              rulesMs, reference, rulesMs / reference, Verdict(rulesMs <= 8));
  const double rulesFps = ScrollFps(form->RulesList(), 400);
  std::printf("rules list scrolling: %.0f frames/s (target >= 60, %s)\n", rulesFps, Verdict(rulesFps >= 60));

  form->ShowPage(3);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const double logMs = PaintMs(form->LogList()->viewport(), 50);
  std::printf("log list full repaint: %.3f ms (ratio to reference %.2f) (target <= 8 ms, %s)\n", logMs, logMs / reference,
              Verdict(logMs <= 8));
  const double logFps = ScrollFps(form->LogList(), 400);
  std::printf("log list scrolling: %.0f frames/s (target >= 60, %s)\n", logFps, Verdict(logFps >= 60));

  form->ShowPage(1);
  // Measured with the form open. Afterwards an empty window takes its place, and the same 5 s
  // measurement gives the baseline.
  const double idle = IdleShare(5.0) * 100;
  QWidget empty;
  empty.show();
  // The form was created without a parent, so it is deleted here by hand.
  delete form;
  QApplication::processEvents();
  const double idleReference = IdleShare(5.0) * 100;
  std::printf("window open and idle: %.2f %% of one core (empty window %.2f %%) (target < 2 %%, %s)\n", idle,
              idleReference, Verdict(idle < 2));
  return 0;
}
