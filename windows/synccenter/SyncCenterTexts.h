#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

#include "engine/model/RunOutcome.h"
#include "util/DateTime.h"

namespace orvel::windows {

// Texts and small computations of the Sync Center, kept apart so they can be checked alone.

// Hash sliders: "Disabled" at 0, else the size with two decimals and a unit.
QString HashHintText(std::int64_t bytes);
// Interval slider: "Every " + milliseconds / 10 / 100 in the user's number format + " seconds".
QString IntervalHintText(int milliseconds);
// The clock: hour without leading zero, two-digit minute, joined by a colon or a thin space.
QString ClockText(int hour, int minute, bool colon);
// TimeSpanText, long form, no milliseconds.
QString DurationText(TDateTime from, TDateTime to);

// The estimate of the time left: 10 seconds per (done - sampled + 1) items for the items still to
// do, rounded half to even. Nothing when the divisor is not positive (the engine restarts the
// counts for each rule, so done can fall below the sample).
std::optional<std::int64_t> EtaSeconds(int done, int sampled, int total);
QString EtaText(std::int64_t seconds, TDateTime now);

// The status bar's states: 0 waiting, 1 working, 2 finished, 3 a message waits, 4 paused.
struct TStatusLook {
  QString Text;
  QColor Color;
  bool Blinks;
};
TStatusLook StatusLook(int state);
// The next fill of the blinking shape: the colour darkened by 80 when it shows the colour now.
QColor NextStatusFill(const QColor& current, const QColor& state, bool blinks);
// The paused state's text: "Paused", or "Paused at file N of M" while a run holds at a check point.
QString PausedStatusText(bool heldAtCheckPoint, int currentFile, int totalFiles);

// How the last run of a rule ended, for Home: "\"Docs\" completed (12 copied, 3 deleted)".
QString LastRunText(const QString& rule, const TRunOutcome& run);
// Where the deletion guard would delete: a path in quotes, or its own words for all locations.
QString HeldLocationText(const QString& location);

}  // namespace orvel::windows
