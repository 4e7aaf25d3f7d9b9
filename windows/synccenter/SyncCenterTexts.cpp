/*
 * Builds the Sync Center's display strings and small values: slider hints, the clock, durations,
 * the time-left estimate, the status bar's look, the paused text, the last-run summary and the
 * held location. Each is a free function without state.
 */
#include "windows/synccenter/SyncCenterTexts.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "toolkit/ColorSets.h"
#include "util/Text.h"

namespace orvel::windows {

QString HashHintText(std::int64_t bytes) {
  // 0 is the only value shown as "Disabled".
  if (bytes == 0) return "Disabled";
  return QString::fromStdString(SizeToText(static_cast<double>(bytes), 0, 2));
}

QString IntervalHintText(int milliseconds) {
  // Integer division comes first: 1234 ms gives 123, then 1.23 s; 5 ms gives "Every 0 seconds".
  // 'g' with 15 digits drops trailing zeros, so 1500 ms shows as 1.5 in the user's number format.
  const double seconds = (milliseconds / 10) / 100.0;
  return "Every " + QLocale::system().toString(seconds, 'g', 15) + " seconds";
}

QString ClockText(int hour, int minute, bool colon) {
  // (9, 5, true) gives "9:05"; with false the thin space U+2009 stands in for the colon.
  return QString("%1%2%3").arg(hour).arg(colon ? QChar(':') : QChar(0x2009)).arg(minute, 2, 10, QChar('0'));
}

QString DurationText(TDateTime from, TDateTime to) { return QString::fromStdString(TimeSpanText(from, to, false, false)); }

std::optional<std::int64_t> EtaSeconds(int done, int sampled, int total) {
  // Example: done 30, sampled 21, total 50 gives a divisor of 10, 1 s per item and 20 items left,
  // so 20 s.
  const int divisor = done - sampled + 1;
  if (divisor <= 0) return std::nullopt;
  const double perItem = 10.0 / divisor;
  return static_cast<std::int64_t>(std::nearbyint(perItem * (total - done)));
}

QString EtaText(std::int64_t seconds, TDateTime now) {
  // TDateTime counts in days, so the seconds are divided by 86400 before they are added to now.
  return "ETA: about " + DurationText(now, now + static_cast<double>(seconds) / 86400.0) + " left";
}

TStatusLook StatusLook(int state) {
  switch (state) {
    case 1:
      return {"Working", QColor(0xFF, 0x00, 0x00), true};
    case 2:
      return {"Syncronisation finshed", QColor(0x00, 0xFF, 0x00), false};
    case 3:
      return {"New message", QColor(0x00, 0xFF, 0xFF), true};
    case 4:
      return {"Paused", QColor(0x8F, 0xA3, 0xB8), false};
    case 0:
    // Any state outside 1 to 4 looks like waiting.
    default:
      return {"Waiting", QColor(0xFF, 0x80, 0x00), false};
  }
}

QColor NextStatusFill(const QColor& current, const QColor& state, bool blinks) {
  // Each call with a blinking state flips the fill between the colour and its darker form; a state
  // that does not blink stays in its colour.
  if (blinks && current == state) return toolkit::ChangeColorLight(state, -80);
  return state;
}

QString PausedStatusText(bool heldAtCheckPoint, int currentFile, int totalFiles) {
  if (!heldAtCheckPoint) return "Paused";
  return QString("Paused at file %1 of %2").arg(currentFile).arg(totalFiles);
}

QString LastRunText(const QString& rule, const TRunOutcome& run) {
  QString how;
  switch (run.Result) {
    case TRunResult::Completed: {
      QStringList counts;
      if (run.Copied) counts << QString("%1 copied").arg(run.Copied);
      if (run.Deleted) counts << QString("%1 deleted").arg(run.Deleted);
      if (run.Failed) counts << QString("%1 failed").arg(run.Failed);
      // Zero counts are left out: 12 copied, 0 deleted, 1 failed gives "completed (12 copied, 1
      // failed)"; all zero gives "completed, nothing to change".
      how = counts.isEmpty() ? QString("completed, nothing to change") : "completed (" + counts.join(", ") + ")";
      break;
    }
    case TRunResult::Failed: how = "failed"; break;
    case TRunResult::Stopped: how = "was stopped"; break;
    case TRunResult::Error: how = "ended in an error"; break;
    // A rule that never ran gets no text at all.
    case TRunResult::NotRun: return {};
  }
  // Without a rule name the text starts the sentence, so its first letter is raised: "Failed".
  return rule.isEmpty() ? how.left(1).toUpper() + how.mid(1) : "\"" + rule + "\" " + how;
}

QString HeldLocationText(const QString& location) {
  // A location starting with "all " is kept as its own words, without quotes.
  if (location.isEmpty()) return "one of its locations";
  return location.startsWith("all ") ? location : "\"" + location + "\"";
}

}  // namespace orvel::windows
