// The live parts of the Sync Center: status bar, Home, Queue and Logs pages.
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

#include "engine/time/NetworkTime.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "util/DateTime.h"
#include "windows/common/UIUtilities.h"
#include "windows/synccenter/CollapsiblePanel.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/LogRowDelegate.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/synccenter/SyncCenterLink.h"
#include "windows/synccenter/SyncCenterTexts.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

namespace {

// The status bar's coloured shape.
class TStatusShape : public QWidget {
public:
  // The drawn circle sits one pixel inside this 14 by 14 box, so its antialiased edge stays within
  // the widget.
  explicit TStatusShape(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
  // Set by StatusIconTick on every tick and read only when painting, which update() triggers.
  QColor fill;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

// The font is the theme's window font changed by `extra`, as WindowFont takes it, and made bold on
// request. The label is owned by `parent`; callers still have to add it to a layout.
QLabel* Caption(const QString& text, QWidget* parent, int extra = 0, bool bold = false) {
  auto* label = new QLabel(text, parent);
  QFont font = toolkit::ThemeManager().WindowFont(extra);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

// A picture for a kind filter: the log's kind mark.
QIcon KindIcon(TLogMode mode) {
  // Drawn at 40 by 40, twice the 20 by 20 the kind radio buttons show it at; QIcon scales it down.
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(TLogRowDelegate::KindColor(mode));
  painter.drawEllipse(QRectF(1, 1, 38, 38));
  // The kind's glyph goes in black over the kind colour filled just before it.
  painter.setPen(QColor(0, 0, 0));
  painter.setFont(toolkit::IconFont::Font(28));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, TLogRowDelegate::KindGlyph(mode));
  return QIcon(pixmap);
}

// The Queue page's call for the user: warning sign, heading, text, then Confirm and Discard.
struct TAttention {
  toolkit::FXPanel* Panel;
  QLabel* Text;
  FXButton* Confirm;
  FXButton* Discard;
};

// The object names "text", "confirm" and "discard" let findChild look the parts up on the panel.
// All widgets are parented to the panel, so the caller gets plain pointers it does not own.
TAttention AttentionPanel(const QString& text, QWidget* parent) {
  TAttention parts{new toolkit::FXPanel(parent), nullptr, nullptr, nullptr};
  auto* row = new QHBoxLayout(parts.Panel);
  row->setContentsMargins(18, 14, 18, 14);
  row->setSpacing(16);
  auto* warning = new toolkit::FXGlyphLabel(Glyph::StatusWarning, 40, parts.Panel);
  warning->SetColor(QColor(0xE0, 0x9B, 0x00));
  row->addWidget(warning);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(Caption("Your attention is required", parts.Panel, 3, true));
  parts.Text = Caption(text, parts.Panel);
  parts.Text->setObjectName("text");
  parts.Text->setWordWrap(true);
  // A minimum of 100 lets the word-wrapped text shrink and wrap instead of demanding its full
  // one-line width.
  parts.Text->setMinimumWidth(100);
  texts->addWidget(parts.Text);
  // Stretch 1 gives the text column all spare width, which keeps the two buttons at the panel's
  // right edge.
  row->addLayout(texts, 1);
  parts.Confirm = new FXButton("Confirm", Glyph::CheckMark, FXButtonStyle::Accent, parts.Panel);
  parts.Discard = new FXButton("Discard", Glyph::Cancel, FXButtonStyle::Flat, parts.Panel);
  parts.Confirm->setObjectName("confirm");
  parts.Discard->setObjectName("discard");
  row->addWidget(parts.Confirm);
  row->addWidget(parts.Discard);
  return parts;
}

// Puts a row of buttons under each other when the page is too narrow for them side by side, so
// that a narrow window cuts none of them off. Watches the page's visible width, which the row's
// own minimum width does not push.
class TButtonRowFolder : public QObject {
public:
  // `besides`: the page's width that is not the row's (margins, the picture beside it); `picture`
  // goes too when folded, to leave the widest button room.
  TButtonRowFolder(QWidget* panel, QBoxLayout* row, int besides, QWidget* picture)
      : QObject(panel), row_(row), besides_(besides), picture_(picture) {
    // Walks up from the panel to the nearest enclosing QScrollArea and watches its viewport, whose
    // width follows the window, then folds once at once for the current width. Without such an
    // ancestor no filter is installed and the row keeps its left-to-right direction. The folder is
    // a child of the panel, so it is deleted with it.
    for (QWidget* up = panel->parentWidget(); up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        area->viewport()->installEventFilter(this);
        Fold(area->viewport()->width());
        break;
      }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only resizes change the fold; returning false lets the viewport go on handling every event
    // itself.
    if (event->type() == QEvent::Resize) Fold(static_cast<QWidget*>(watched)->width());
    return false;
  }

private:
  // The width needed is `besides_` plus, for each item that holds a widget, its size hint and one
  // spacing; stretch and spacing items have no widget and add nothing. With besides 100, buttons
  // hinting 150, 280 and 120 and spacing 8, needed is 100 + 158 + 288 + 128 = 674, so a 600 wide
  // viewport stacks them and hides the picture.
  void Fold(int width) {
    int needed = besides_;
    for (int i = 0; i < row_->count(); ++i)
      if (QWidget* widget = row_->itemAt(i)->widget()) needed += widget->sizeHint().width() + row_->spacing();
    const auto direction = width < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Leaving an unchanged direction alone spares a relayout on every resize event.
    if (row_->direction() == direction) return;
    row_->setDirection(direction);
    picture_->setVisible(direction == QBoxLayout::LeftToRight);
  }

  // Neither the row nor the picture is owned here; both belong to the panel that also owns this
  // folder.
  QBoxLayout* row_;
  int besides_;
  QWidget* picture_;
};

// A rule held by the deletion guard: what happened and the three ways on, in plain words.
struct THoldPanel {
  toolkit::FXPanel* Panel;
  FXButton* Delete;
  FXButton* Restore;
  FXButton* Later;
};

// Same frame as the attention panel, but the three buttons sit under the text so they can fold.
// The text is plain, so markup characters in a rule name show as they are.
THoldPanel HoldPanel(const QString& text, QWidget* parent) {
  THoldPanel parts{new toolkit::FXPanel(parent), nullptr, nullptr, nullptr};
  auto* row = new QHBoxLayout(parts.Panel);
  row->setContentsMargins(18, 14, 18, 14);
  row->setSpacing(16);
  auto* warning = new toolkit::FXGlyphLabel(Glyph::StatusWarning, 40, parts.Panel);
  warning->SetColor(QColor(0xE0, 0x9B, 0x00));
  // Top alignment keeps the warning beside the heading when the text and a folded button column
  // make the row tall.
  row->addWidget(warning, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(Caption("A sync waits for your decision", parts.Panel, 3, true));
  auto* label = Caption(text, parts.Panel);
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setMinimumWidth(100);
  column->addWidget(label);
  column->addSpacing(10);
  auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
  buttons->setSpacing(8);
  parts.Delete = new FXButton("Delete them everywhere", Glyph::Delete, FXButtonStyle::Normal, parts.Panel);
  parts.Restore = new FXButton("Restore them from the other locations", Glyph::UpdateRestore, FXButtonStyle::Accent,
                               parts.Panel);
  parts.Later = new FXButton("Decide later", Glyph::Recent, FXButtonStyle::Flat, parts.Panel);
  parts.Delete->setObjectName("delete");
  parts.Restore->setObjectName("restore");
  parts.Later->setObjectName("later");
  // Left alignment keeps each button at its hinted width, also when folded under each other,
  // instead of spreading to the column's width.
  for (FXButton* button : {parts.Delete, parts.Restore, parts.Later}) buttons->addWidget(button, 0, Qt::AlignLeft);
  buttons->addStretch();
  column->addLayout(buttons);
  row->addLayout(column, 1);
  // `besides` adds the two 18 margins, the 40 wide warning and the 16 spacing after it, plus 8:
  // 100 in all. The folder is parented to the panel and needs no keeping.
  new TButtonRowFolder(parts.Panel, buttons, 8 + 18 + 40 + 16 + 18, warning);
  return parts;
}

}  // namespace

QWidget* TFormHome::BuildStatusBar() {
  auto* bar = new QWidget(this);
  bar->setProperty("orvelKind", "navigation");
  bar->setFixedHeight(30);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(8);
  // Stored as a plain QWidget; StatusIconTick casts it back with static_cast, so it has to stay a
  // TStatusShape.
  statusShape_ = new TStatusShape(bar);
  layout->addWidget(statusShape_);
  layout->addWidget(Caption("Status: ", bar, -1));
  // Shows "Waiting" until the first StatusIconTick replaces it.
  statusText_ = Caption("Waiting", bar, -1, true);
  layout->addWidget(statusText_);
  layout->addStretch();
  layout->addWidget(Caption("Closing this window keeps Orvel Sync running in the notification area.", bar, -1));
  return bar;
}

// Only derives `statusState_`; StatusIconTick turns it into text and colour, so it must run first.
// A run that waits for confirmation gives 3, any other run 1, a pause 4 whatever else holds.
void TFormHome::StatusUpdateTick() {
  const TServiceSnapshot& snapshot = link_.Snapshot();
  // A pause outranks the rest: nothing moves until the user resumes.
  if (snapshot.Paused)
    statusState_ = 4;
  else if (snapshot.SyncInProgress)
    statusState_ = snapshot.ConfirmResult == TConfirmType::Waiting ? 3 : 1;
  else
    statusState_ = statusState_ == 1 ? 2 : 0;
}

void TFormHome::StatusIconTick() {
  const TStatusLook look = StatusLook(statusState_);
  const TServiceSnapshot& snapshot = link_.Snapshot();
  // In state 4 the text comes from the pause checkpoint and file counts; every other state uses
  // the text of its look.
  statusText_->setText(statusState_ == 4 ? PausedStatusText(snapshot.HeldAtCheckPoint, snapshot.Status.CurrentFile,
                                                            snapshot.Status.TotalFiles)
                                         : look.Text);
  auto* shape = static_cast<TStatusShape*>(statusShape_);
  // NextStatusFill works out the next fill from the current one, the look's colour and whether
  // that look blinks, so the colour can change over successive ticks instead of at once.
  shape->fill = NextStatusFill(shape->fill, look.Color, look.Blinks);
  shape->update();
}

// ---- Home ----

QWidget* TFormHome::BuildHomePage() {
  // The content gets no parent here; ScrollPage receives it at the end.
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 8, 0);
  layout->setSpacing(14);
  layout->addWidget(Caption("Welcome to Syncronisation Center", content, 8, true));

  auto* panel = new toolkit::FXPanel(content);
  auto* grid = new QHBoxLayout(panel);
  grid->setContentsMargins(24, 20, 24, 20);
  grid->setSpacing(40);
  // Each column holds a heading, a bold value label written into the member passed by reference,
  // and a closing stretch. Index 2 is therefore just after the value and before the stretch, where
  // the callers below insert their extra widget.
  auto column = [panel](const QString& heading, QLabel*& value, int extra) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(Caption(heading, panel, -1));
    value = Caption("", panel, extra, true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(value);
    box->addStretch();
    return box;
  };
  grid->addLayout(column("Current Time", clockLabel_, 22));
  QVBoxLayout* last = column("Last Sync Time", lastSyncLabel_, 4);
  lastSyncOutcome_ = Caption("", panel, -1);
  lastSyncOutcome_->setTextFormat(Qt::PlainText);
  lastSyncOutcome_->setWordWrap(true);
  lastSyncOutcome_->setMaximumWidth(320);
  last->insertWidget(2, lastSyncOutcome_);
  grid->addLayout(last);
  auto* server = column("Time Server", timeServerLabel_, 4);
  timeSyncButton_ = new FXButton("Syncronise", Glyph::Refresh, FXButtonStyle::Link, panel);
  timeSyncButton_->setToolTip("Set this computer's clock from the time server");
  server->insertWidget(2, timeSyncButton_, 0, Qt::AlignLeft);
  grid->addLayout(server);
  grid->addStretch();
  // Keeps the clock column at least as wide as "00:00" in its own font plus 8, whatever text each
  // tick writes.
  clockLabel_->setMinimumWidth(QFontMetrics(clockLabel_->font()).horizontalAdvance("00:00") + 8);
  // The panel grows no taller than its hint; the stretch at the end of the page takes the spare
  // height.
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout->addWidget(panel);
  connect(timeSyncButton_, &QAbstractButton::clicked, this, &TFormHome::SyncTimeClick);

  auto* tips = new toolkit::FXPanel(content);
  auto* tipsLayout = new QVBoxLayout(tips);
  tipsLayout->setContentsMargins(24, 16, 24, 16);
  tipsLayout->setSpacing(6);
  tipsLayout->addWidget(Caption("Getting started", tips, 2, true));
  for (const char* line :
       {"Sync rules lists your rules; click one to edit it, Ctrl+click to select several.",
        "Queue shows the running sync, the time left and any rule that waits for your confirmation.",
        "Logs lists what the sync service did, newest first; right-click an entry to copy it."}) {
    auto* label = Caption(line, tips);
    label->setWordWrap(true);
    tipsLayout->addWidget(label);
  }
  layout->addWidget(tips);
  layout->addStretch();
  return ScrollPage(content);
}

// Returns early until BuildHomePage has made the labels. `colon` takes the flipped flag, so
// successive calls alternate it and the clock text changes on every tick.
void TFormHome::UpdateHomeInfo() {
  if (!clockLabel_) return;
  const bool colon = !clockColon_;
  clockColon_ = !clockColon_;
  const TDateTimeParts now = DecodeDateTime(link_.Service().GetTime());
  clockLabel_->setText(ClockText(now.Hour, now.Minute, colon));
  timeServerLabel_->setText(QString::fromStdString(GetTimeServer(false)));
  UpdateLastSync();
}

void TFormHome::UpdateLastSync() {
  // The end of the last run that ran a rule, not of a schedule check that found nothing due.
  const TServiceSnapshot& snapshot = link_.Snapshot();
  const TRunOutcome& run = snapshot.LastRun;
  // A run counts only with a result other than NotRun and a non-zero finish time; otherwise the
  // label says "Never" and the outcome line is hidden.
  const bool ran = run.Result != TRunResult::NotRun && run.Finished != 0;
  lastSyncLabel_->setText(ran ? QString::fromStdString(DateTimeToText(run.Finished)) : QString("Never"));
  lastSyncOutcome_->setText(ran ? LastRunText(QString::fromStdString(snapshot.LastRunRule), run) : QString());
  lastSyncOutcome_->setVisible(ran);
}

void TFormHome::SyncTimeClick() {
  // The button stays disabled until TimeSyncDone, so one sync runs at a time from here.
  timeSyncButton_->setEnabled(false);
  timeSyncButton_->setText("Syncronising...");
  QPointer<TFormHome> self(this);
  // The task is copied into the worker, which never touches the form; the QPointer is only read
  // back on the GUI thread. An empty task still posts the done call, so the button always comes
  // back.
  QThreadPool::globalInstance()->start([task = timeSyncTask_, self] {
    try {
      if (task) task();
    } catch (...) {
      // The outcome is not reported; the button only ends its busy state.
    }
    // qApp lives on the GUI thread, so the queued call runs there, where the button may be
    // changed. If the form was deleted meanwhile, the QPointer is null and nothing happens.
    QMetaObject::invokeMethod(qApp, [self] {
      if (self) self->TimeSyncDone();
    }, Qt::QueuedConnection);
  });
}

void TFormHome::TimeSyncDone() {
  timeSyncButton_->setEnabled(true);
  timeSyncButton_->setText("Syncronise");
}

// ---- Queue ----

QWidget* TFormHome::BuildQueuePage() {
  auto* content = new QWidget;
  // Kept as a member so ShowConfirmation can move the confirm panel to the top later.
  queueStack_ = new QVBoxLayout(content);
  queueStack_->setContentsMargins(0, 0, 8, 0);
  queueStack_->setSpacing(12);

  const TAttention confirm = AttentionPanel("Please confirm syncing this rule.", content);
  confirmPanel_ = confirm.Panel;
  confirmButton_ = confirm.Confirm;
  discardButton_ = confirm.Discard;
  connect(confirmButton_, &QAbstractButton::clicked, this, &TFormHome::ConfirmClick);
  connect(discardButton_, &QAbstractButton::clicked, this, &TFormHome::DiscardClick);
  confirmPanel_->hide();
  queueStack_->addWidget(confirmPanel_);

  // While paused, with or without a run: what holds, and the way back.
  pausedPanel_ = new toolkit::FXPanel(content);
  {
    auto* row = new QHBoxLayout(pausedPanel_);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(16);
    auto* mark = new toolkit::FXGlyphLabel(Glyph::Pause, 40, pausedPanel_);
    mark->SetColor(QColor(0x8F, 0xA3, 0xB8));
    row->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Caption("Syncing is paused", pausedPanel_, 3, true));
    pausedText_ = Caption("", pausedPanel_);
    pausedText_->setWordWrap(true);
    pausedText_->setMinimumWidth(100);
    texts->addWidget(pausedText_);
    row->addLayout(texts, 1);
    resumeButton_ = new FXButton("Resume", Glyph::Go, FXButtonStyle::Accent, pausedPanel_);
    row->addWidget(resumeButton_);
    // PauseClick toggles, so checking Paused first makes this button only resume; if the pause
    // already ended elsewhere, a click does nothing instead of pausing again.
    connect(resumeButton_, &QAbstractButton::clicked, this, [this] {
      if (link_.Paused()) PauseClick();
    });
  }
  pausedPanel_->hide();
  queueStack_->addWidget(pausedPanel_);

  // A container for the deletion-hold panels that UpdateMassDeletionPanels rebuilds; it stays
  // hidden while none is unanswered.
  massPanels_ = new QWidget(content);
  auto* massLayout = new QVBoxLayout(massPanels_);
  massLayout->setContentsMargins(0, 0, 0, 0);
  massLayout->setSpacing(12);
  massPanels_->hide();
  queueStack_->addWidget(massPanels_);

  infoPanel_ = new TCollapsiblePanel("Information about this page", Glyph::AlignLeft, content);
  auto* info = Caption("This page will show the status of the sync service, the currently being syncronised rule and any "
                       "required user interaction such as rule confirmations or conflicts.",
                       infoPanel_);
  info->setWordWrap(true);
  infoPanel_->Content()->addWidget(info);
  queueStack_->addWidget(infoPanel_);

  managerPanel_ = new TCollapsiblePanel("Syncronisation Manager", Glyph::Admin, content);
  {
    QVBoxLayout* box = managerPanel_->Content();
    // These starting texts stand until UpdateQueuePage fills them during a run.
    itemLine_ = Caption("Syncing Item 0", managerPanel_, 0, true);
    etaLine_ = Caption("ETA: Unknown", managerPanel_);
    box->addWidget(itemLine_);
    box->addWidget(etaLine_);
    box->addSpacing(6);
    box->addWidget(Caption("Current status:", managerPanel_, 0, true));
    fileLine_ = Caption("File 0/0", managerPanel_);
    folderLine_ = Caption("Folder 0/0", managerPanel_);
    reportedLine_ = Caption("Reported status:", managerPanel_);
    for (QLabel* line : {fileLine_, folderLine_, reportedLine_}) {
      line->setTextFormat(Qt::PlainText);
      line->setWordWrap(true);
      line->setMinimumWidth(100);
      box->addWidget(line);
    }
    box->addSpacing(6);
    auto* ftpRow = new QHBoxLayout;
    ftpRow->addWidget(Caption("FTP Work:", managerPanel_, 0, true));
    ftpNone_ = Caption("None", managerPanel_);
    ftpProgress_ = new QProgressBar(managerPanel_);
    // Takes the whole percentage computed in UpdateQueuePage.
    ftpProgress_->setRange(0, 100);
    ftpProgress_->setTextVisible(false);
    ftpProgress_->setFixedHeight(8);
    ftpProgress_->hide();
    ftpRow->addWidget(ftpNone_);
    ftpRow->addWidget(ftpProgress_, 1);
    ftpRow->addStretch();
    box->addLayout(ftpRow);
    box->addSpacing(6);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    tools->addWidget(Caption("Tools:", managerPanel_, 0, true));
    pauseButton_ = new FXButton("Pause", Glyph::Pause, FXButtonStyle::Normal, managerPanel_);
    // Checkable so StatusChanged and PauseClick can show the pause as the pressed state.
    pauseButton_->setCheckable(true);
    stopButton_ = new FXButton("Stop Sync", Glyph::Stop, FXButtonStyle::Normal, managerPanel_);
    tools->addWidget(pauseButton_);
    tools->addWidget(stopButton_);
    tools->addStretch();
    box->addLayout(tools);
    connect(pauseButton_, &QAbstractButton::clicked, this, &TFormHome::PauseClick);
    connect(stopButton_, &QAbstractButton::clicked, this, &TFormHome::StopClick);
  }
  queueStack_->addWidget(managerPanel_);

  currentPanel_ = new TCollapsiblePanel("Current sync rule", Glyph::CurrentRule, content);
  ruleName_ = Caption("Name: ", currentPanel_);
  ruleLocations_ = Caption("Location Count:", currentPanel_);
  ruleDescription_ = Caption("Description: ", currentPanel_);
  for (QLabel* line : {ruleName_, ruleLocations_, ruleDescription_}) {
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    currentPanel_->Content()->addWidget(line);
  }
  queueStack_->addWidget(currentPanel_);

  nextPanel_ = new TCollapsiblePanel("Next in queue", Glyph::UpNext, content);
  nextList_ = new QListWidget(nextPanel_);
  nextList_->setFrameShape(QFrame::NoFrame);
  nextList_->setMinimumHeight(160);
  nextList_->setIconSize(QSize(20, 20));
  nextList_->setFocusPolicy(Qt::NoFocus);
  nextList_->setSelectionMode(QAbstractItemView::NoSelection);
  nextPanel_->Content()->addWidget(nextList_);
  queueStack_->addWidget(nextPanel_);
  queueStack_->addStretch();

  // The run panels wait hidden until UpdateQueuePage sees a sync in progress.
  for (QWidget* panel : {static_cast<QWidget*>(managerPanel_), static_cast<QWidget*>(currentPanel_),
                         static_cast<QWidget*>(nextPanel_)})
    panel->hide();
  return ScrollPage(content);
}

QWidget* TFormHome::InformationPanel() const { return infoPanel_; }
QWidget* TFormHome::ManagerPanel() const { return managerPanel_; }

// The queue page is updated first, then the confirmation, pause button and pause panel, then the
// last sync line while activePage_ is 1.
void TFormHome::StatusChanged(const TServiceSnapshot& snapshot) {
  UpdateQueuePage(snapshot);
  // A request answered elsewhere (the tray, a shutdown) takes the panel with it.
  if (snapshot.ConfirmResult == TConfirmType::Waiting && snapshot.SyncInProgress && !confirmShown_)
    ShowConfirmation(true);
  else if (snapshot.ConfirmResult != TConfirmType::Waiting && confirmShown_)
    ShowConfirmation(false);
  pauseButton_->setChecked(snapshot.Paused);
  pauseButton_->setText(snapshot.Paused ? "Resume" : "Pause");
  pauseButton_->SetGlyph(snapshot.Paused ? Glyph::Go : Glyph::Pause);
  UpdatePausedPanel(snapshot);
  if (activePage_ == 1) UpdateLastSync();
  // The pause shows at once, not at the status bar's next tick.
  if (snapshot.Paused || statusState_ == 4) {
    StatusUpdateTick();
    StatusIconTick();
  }
}

void TFormHome::UpdatePausedPanel(const TServiceSnapshot& snapshot) {
  pausedPanel_->setVisible(snapshot.Paused);
  if (!snapshot.Paused) return;
  // The checkpoint text wins over the running text, which wins over the idle one.
  if (snapshot.HeldAtCheckPoint)
    pausedText_->setText(QString("The sync holds at file %1 of %2 and goes on where it stood when you resume.")
                             .arg(snapshot.Status.CurrentFile)
                             .arg(snapshot.Status.TotalFiles));
  else if (snapshot.SyncInProgress)
    pausedText_->setText("The sync in progress holds at its next step until you resume.");
  else
    pausedText_->setText("No sync starts while paused. Syncs that fall due meanwhile start when you resume.");
}

void TFormHome::ConfirmationRequested() {
  // The guard keeps a repeated request from moving the panel again.
  if (!confirmShown_) ShowConfirmation(true);
}

void TFormHome::ShowConfirmation(bool shown) {
  confirmShown_ = shown;
  confirmPanel_->setVisible(shown);
  if (shown) {
    // On top of the page.
    queueStack_->removeWidget(confirmPanel_);
    queueStack_->insertWidget(0, confirmPanel_);
  }
}

void TFormHome::UpdateQueuePage(const TServiceSnapshot& snapshot) {
  const bool running = snapshot.SyncInProgress;
  for (QWidget* panel : {static_cast<QWidget*>(managerPanel_), static_cast<QWidget*>(currentPanel_),
                         static_cast<QWidget*>(nextPanel_)})
    panel->setVisible(running);
  infoPanel_->setVisible(!running);

  const TDateTime now = link_.Service().GetTime();
  const TCurrentStatus& status = snapshot.Status;
  // At the start of a run the ETA sample is taken from the current time and item, and the old
  // estimate is dropped.
  if (running && !wasRunning_) {
    etaSampleTime_ = now;
    etaSampleProgress_ = status.CurrentItem();
    etaLine_->setText("ETA: Unknown");
  }
  if (!running) lastQueued_ = -1;
  const int queued = running ? snapshot.CurrentQueued : -1;
  // The current rule and next list are refreshed when the queued index changes, while no rule is
  // known yet, or when the queue's contents differ from the list last shown.
  if (queued != lastQueued_ || currentRuleIndex_ == -1 || (running && shownQueue_ != snapshot.Queue)) {
    // Elapsed time restarts only when the queued index changes, not when the queue is merely
    // reordered.
    if (queued != lastQueued_) itemStartTime_ = now;
    lastQueued_ = queued;
    // Out-of-range indices skip the refresh, so the labels keep their previous rule.
    if (lastQueued_ >= 0 && running && lastQueued_ < static_cast<int>(snapshot.Queue.size())) {
      currentRuleIndex_ = snapshot.Queue[static_cast<std::size_t>(lastQueued_)];
      FillNextList(snapshot);
      if (currentRuleIndex_ >= 0 && currentRuleIndex_ < static_cast<int>(snapshot.Rules.size())) {
        const TRuleSummary& rule = snapshot.Rules[static_cast<std::size_t>(currentRuleIndex_)];
        const QString description = QString::fromStdString(rule.Description);
        ruleName_->setText("Name: " + QString::fromStdString(rule.Name));
        ruleLocations_->setText("Location Count: " + QString::number(rule.LocationCount));
        ruleDescription_->setText("Description: " + description);
      }
    }
  }
  if (running) {
    itemLine_->setText("Syncing Item: " + QString::number(lastQueued_) + ", " + "Time Ellapsed: " +
                       DurationText(itemStartTime_, now));
    fileLine_->setText(QString("File %1/%2 (%3)").arg(status.CurrentFile).arg(status.TotalFiles)
                           .arg(QString::fromStdString(status.FileName)));
    // The work file is added only when it differs from the file shown and is not "None".
    const QString suffix = status.WorkFileName != status.FileName && status.WorkFileName != "None"
                               ? ", File: " + QString::fromStdString(status.WorkFileName)
                               : QString();
    folderLine_->setText(QString("Folder %1/%2 (%3%4)").arg(status.CurrentFolder).arg(status.TotalFolders)
                             .arg(QString::fromStdString(status.FolderName), suffix));
    reportedLine_->setText("Reported Status: " + QString::fromStdString(status.StatusName) + "...");
    ftpNone_->setVisible(!snapshot.FTP.WorkingFTP);
    ftpProgress_->setVisible(snapshot.FTP.WorkingFTP);
    if (snapshot.FTP.WorkingFTP)
      ftpProgress_->setValue(snapshot.FTP.FTPWorkCount == 0
                                 ? 100
                                 : static_cast<int>(snapshot.FTP.FTPWork * 100 / snapshot.FTP.FTPWorkCount));
    // Times are in days, so times 86400 gives seconds: a sample 10.5 seconds old is used and
    // renewed. When EtaSeconds gives no value, the previous estimate stays on screen.
    if ((now - etaSampleTime_) * 86400.0 > 10.0) {
      const int done = status.CurrentItem();
      if (const auto seconds = EtaSeconds(done, etaSampleProgress_, status.TotalItems()))
        etaLine_->setText(EtaText(*seconds, now));
      etaSampleProgress_ = done;
      etaSampleTime_ = now;
    }
  }
  // Remembered so the next call can tell when a run starts.
  wasRunning_ = running;
}

QList<toolkit::FXPanel*> TFormHome::MassDeletionPanels() const {
  QList<toolkit::FXPanel*> panels;
  // Only direct children count, and panels flagged "answered" are left out, so panels waiting for
  // deleteLater are not counted.
  for (auto* panel : massPanels_->findChildren<toolkit::FXPanel*>(QString(), Qt::FindDirectChildrenOnly))
    if (!panel->property("answered").toBool()) panels.append(panel);
  return panels;
}

void TFormHome::UpdateMassDeletionPanels(const std::vector<TRuleSummary>& rules) {
  // Old panels are hidden, flagged and deleted later, not at once. This runs from DismissHold when
  // a button inside one of them is clicked, and that button must outlive its own click handler.
  for (auto* panel : massPanels_->findChildren<toolkit::FXPanel*>(QString(), Qt::FindDirectChildrenOnly)) {
    panel->hide();
    panel->setProperty("answered", true);
    panel->deleteLater();
  }
  auto* layout = static_cast<QVBoxLayout*>(massPanels_->layout());
  for (const TRuleSummary& rule : rules) {
    if (!rule.MassDeletionHeld) continue;
    // A hold the user answered stays answered until a later run holds the rule again.
    const auto answered = answeredHolds_.find(rule.Identifier);
    if (answered != answeredHolds_.end() && answered->second == rule.LastOutcome.Finished) continue;
    const THoldPanel parts = HoldPanel(
        QString("The rule \"%1\" would delete %2 files at %3, because they are gone from another of its locations. "
                "Nothing was deleted. If they were removed on purpose, delete them everywhere; if they went missing "
                "by mistake, restore them from the other locations.")
            .arg(QString::fromStdString(rule.Name), QString::number(rule.MassDeletionCount),
                 HeldLocationText(QString::fromStdString(rule.MassDeletionLocation))),
        massPanels_);
    // The panel is named after the rule's identifier.
    parts.Panel->setObjectName(QString::fromStdString(rule.Identifier));
    connect(parts.Delete, &QAbstractButton::clicked, this, [this, id = rule.Identifier] { ConfirmMassDeletion(id); });
    connect(parts.Restore, &QAbstractButton::clicked, this, [this, id = rule.Identifier] { RestoreMissing(id); });
    connect(parts.Later, &QAbstractButton::clicked, this, [this, id = rule.Identifier] { DecideLater(id); });
    layout->addWidget(parts.Panel);
  }
  // Checked after adding, through MassDeletionPanels, so old panels still waiting for deletion do
  // not keep the container visible.
  massPanels_->setVisible(!MassDeletionPanels().isEmpty());
  // New panels appear after the theme was applied, so they are themed here whenever a theme
  // manager exists.
  if (toolkit::FXThemeManager::Instance()) ApplyFormTheme(massPanels_);
}

void TFormHome::DismissHold(const std::string& identifier) {
  // Rules not in the snapshot record nothing; the panels are rebuilt from the same snapshot either
  // way.
  for (const TRuleSummary& rule : link_.Snapshot().Rules)
    if (rule.Identifier == identifier) answeredHolds_[identifier] = rule.LastOutcome.Finished;
  UpdateMassDeletionPanels(link_.Snapshot().Rules);
}

void TFormHome::ConfirmMassDeletion(const std::string& identifier) {
  const QString title = "Can't start sync";
  const QString refusal = "Rules cannot be synced while syncronisation is already in progress.";
  // Checked before the call and again through its SyncRunning result, since a run can start in
  // between. Any other result dismisses the hold.
  if (RefuseWhileSyncing(title, refusal)) return;
  const auto change = link_.ConfirmMassDeletion(identifier);
  if (change.Outcome == TSyncService::TRuleChange::Result::SyncRunning) return ErrorDialog(title, refusal);
  DismissHold(identifier);
}

void TFormHome::RestoreMissing(const std::string& identifier) {
  const QString title = "Can't start sync";
  const QString refusal = "Rules cannot be synced while syncronisation is already in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  const auto change = link_.RestoreMissing(identifier);
  if (change.Outcome == TSyncService::TRuleChange::Result::SyncRunning) return ErrorDialog(title, refusal);
  // A rule that is gone counts as done and is dismissed; other failures show the error and keep
  // the panel.
  if (!change && change.Outcome != TSyncService::TRuleChange::Result::NotFound)
    return ErrorDialog("Can't restore the files", QString::fromStdString(change.Error));
  DismissHold(identifier);
}

void TFormHome::DecideLater(const std::string& identifier) { DismissHold(identifier); }

void TFormHome::FillNextList(const TServiceSnapshot& snapshot) {
  // The copy lets UpdateQueuePage notice a changed queue and refill the list.
  shownQueue_ = snapshot.Queue;
  nextList_->clear();
  // The icon is drawn once per fill in the theme's foreground, or in black without a theme.
  const QIcon icon = [] {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
    painter.setPen(theme ? theme->SystemColor().ForeGround : QColor(0, 0, 0));
    painter.setFont(toolkit::IconFont::Font(32));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, toolkit::IconFont::Text(Glyph::FavoriteList));
    return QIcon(pixmap);
  }();
  // Lists only the entries after the current one: queue {4, 1, 7} with CurrentQueued 0 shows rules
  // 1 and 7. Indices outside the rule list are skipped.
  for (std::size_t i = static_cast<std::size_t>(snapshot.CurrentQueued) + 1; i < snapshot.Queue.size(); ++i) {
    const int index = snapshot.Queue[i];
    if (index < 0 || index >= static_cast<int>(snapshot.Rules.size())) continue;
    const TRuleSummary& rule = snapshot.Rules[static_cast<std::size_t>(index)];
    auto* item = new QListWidgetItem(icon, QString::fromStdString(rule.Name) + "  -  Locations: " +
                                               QString::number(rule.LocationCount));
    item->setSizeHint(QSize(0, 50));
    nextList_->addItem(item);
  }
}

void TFormHome::ConfirmClick() {
  link_.Confirm();
  // The panel goes at once rather than waiting for the next StatusChanged.
  ShowConfirmation(false);
}

void TFormHome::DiscardClick() {
  link_.Discard();
  ShowConfirmation(false);
}

void TFormHome::PauseClick() {
  // Any std::exception from the toggle ends in a dialog.
  try {
    if (link_.Paused())
      link_.Resume();
    else
      link_.Pause();
  } catch (const std::exception& error) {
    ButtonDialog("Unknown error",
                 QString("A unknown error occured changing the thread state. The error mesage is: \"%1\"").arg(error.what()),
                 {FXStandardButton::Ok}, this);
  }
  // The state is read again after the toggle, whether or not it failed, so the button shows what
  // the service really holds.
  const bool paused = link_.Paused();
  pauseButton_->setChecked(paused);
  pauseButton_->setText(paused ? "Resume" : "Pause");
  pauseButton_->SetGlyph(paused ? Glyph::Go : Glyph::Pause);
  // A copy of the snapshot with the new pause state updates the panel before the next
  // StatusChanged; a resume clears the checkpoint it would otherwise still show.
  TServiceSnapshot shown = link_.Snapshot();
  shown.Paused = paused;
  if (!paused) shown.HeldAtCheckPoint = false;
  UpdatePausedPanel(shown);
}

void TFormHome::StopClick() {
  // Anything but Ok, including closing the dialog, leaves the sync running.
  if (ButtonDialog("Stop the syncronisation?", "Are you sure you wish to stop the sync?",
                   {FXStandardButton::Ok, FXStandardButton::Cancel}, this) != FXModalResult::Ok)
    return;
  link_.StopSync();
  ButtonDialog("The sync will try to stop",
               "The syncronisation manager was notified to stop, but It may continue until the current task has finished.",
               {FXStandardButton::Ok}, this);
}

// ---- Logs ----

QWidget* TFormHome::BuildLogsPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  bar->addWidget(Caption("Show: ", page));
  kindFilters_ = new QButtonGroup(this);
  auto* all = new QRadioButton("All", page);
  all->setChecked(true);
  // "All" gets id 0 and each kind gets its mode plus 1, so FilterLogs can pass the checked id
  // straight on.
  kindFilters_->addButton(all, 0);
  bar->addWidget(all);
  for (const auto& [mode, name] : {std::pair{TLogMode::Error, "Errors"}, std::pair{TLogMode::Warning, "Warnings"},
                                   std::pair{TLogMode::Success, "Successes"}, std::pair{TLogMode::Information, "Information"}}) {
    auto* button = new QRadioButton(page);
    button->setIcon(KindIcon(mode));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(name);
    kindFilters_->addButton(button, static_cast<int>(mode) + 1);
    bar->addWidget(button);
  }
  bar->addSpacing(8);
  logFilter_ = new QLineEdit(page);
  logFilter_->setPlaceholderText("Filter logs");
  logFilter_->setClearButtonEnabled(true);
  logFilter_->setMinimumWidth(160);
  logFilter_->setMaximumWidth(280);
  bar->addWidget(logFilter_, 1);
  auto* clear = new FXButton("Clear all", Glyph::Clear, FXButtonStyle::Normal, page);
  bar->addWidget(clear);
  bar->addStretch();
  logCount_ = Caption("0", page);
  logCount_->setToolTip("Entries shown");
  bar->addWidget(logCount_);
  layout->addLayout(bar);

  logModel_ = new TLogModel(this);
  logDelegate_ = new TLogRowDelegate(this);
  logList_ = new TDrawnListView(page);
  logList_->SetModel(logModel_);
  logList_->SetDelegate(logDelegate_);
  layout->addWidget(logList_, 1);

  auto* more = new QHBoxLayout;
  more->setSpacing(12);
  olderButton_ = new FXButton("Show older entries", Glyph::Recent, FXButtonStyle::Normal, page);
  olderButton_->setToolTip("Load earlier entries from the log's history");
  more->addWidget(olderButton_);
  olderNote_ = Caption("", page, -1);
  more->addWidget(olderNote_);
  more->addStretch();
  layout->addLayout(more);
  connect(olderButton_, &QAbstractButton::clicked, this, &TFormHome::ShowOlderEntries);

  // idToggled fires for the button turned off and for the one turned on; acting only on the
  // checked one filters once per change.
  connect(kindFilters_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) FilterLogs();
  });
  connect(logFilter_, &QLineEdit::textChanged, this, [this] {
    // New filter text brings the list back to its top.
    logList_->SetScrollOffset(0);
    FilterLogs();
  });
  // Clear all takes the same path as the context menu's clear.
  connect(clear, &QAbstractButton::clicked, this, [this] { LogMenuClick(2); });
  connect(logList_, &TDrawnListView::RowReleased, this,
          [this](int row, Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& globalPos) {
            LogReleased(row, button, globalPos);
          });
  return page;
}

// Id 0 is "All" and a kind's id is its mode plus 1; without such a button the result is null.
QRadioButton* TFormHome::KindFilter(int kind) const { return qobject_cast<QRadioButton*>(kindFilters_->button(kind)); }

void TFormHome::FilterLogs() {
  // With nothing checked, checkedId is -1 and the filter falls back to 0, "All".
  logModel_->SetFilter(kindFilters_->checkedId() < 0 ? 0 : kindFilters_->checkedId(), logFilter_->text());
  UpdateLogCount();
  RepaintActiveList();
}

void TFormHome::UpdateLogCount() {
  logCount_->setText(QString::number(logModel_->Count()) + (logModel_->Count() == 1 ? " entry" : " entries"));
}

void TFormHome::LogAppended(const std::vector<TLog>& entries) {
  // The capacity follows the service's current maximum log size on every append.
  logModel_->SetCapacity(static_cast<int>(link_.Service().MaxLogSize()));
  const int scroll = logList_->ScrollOffset();
  const int added = logModel_->Append(entries);
  // While the list is scrolled, the rows on screen stay where they are as entries arrive on top.
  if (scroll > 0 && added > 0) logList_->SetScrollOffset(scroll + added * TDrawnListView::kRowPitch);
  UpdateLogCount();
}

void TFormHome::LogReleased(int row, Qt::MouseButton button, const QPoint& globalPos) {
  if (button != Qt::RightButton) return;
  // The row is kept for LogMenuClick; -1 opens no menu.
  contextItem_ = row;
  if (contextItem_ != -1) logMenu_->popup(globalPos);
}

void TFormHome::LogMenuClick(int position) {
  if (position == 0) {
    // The row is checked again, since the list can change between the popup and the click.
    if (contextItem_ < 0 || contextItem_ >= logModel_->Count()) return;
    QApplication::clipboard()->setText(logModel_->CopyText(contextItem_));
  } else if (position == 2) {
    link_.ClearLogs();
    logModel_->Clear();
    // After a clear the history can be loaded from its start again.
    olderButton_->setEnabled(true);
    olderNote_->clear();
    FilterLogs();
  }
}

void TFormHome::ShowOlderEntries() {
  constexpr std::size_t kOlderPage = 200;
  // Below the oldest entry held; with none, everything the history has.
  const TDateTime before =
      logModel_->TotalCount() > 0 ? logModel_->OldestDate() : link_.Service().GetTime() + 1000.0 / MSecsPerDay;
  const std::vector<TLog> older = link_.Service().HistoryBefore(before, kOlderPage);
  const int shown = logModel_->AppendOlder(older);
  // A short page means the history is used up, so the button is disabled.
  if (older.size() < kOlderPage) olderButton_->setEnabled(false);
  if (older.empty())
    olderNote_->setText("No older entries.");
  else
    olderNote_->setText(QString("%1 older %2 loaded, %3 shown.")
                            .arg(older.size())
                            .arg(older.size() == 1 ? "entry" : "entries")
                            .arg(shown));
  UpdateLogCount();
  RepaintActiveList();
}

}  // namespace orvel::windows
