// The frame of the Sync Center, the navigation pane and the "Sync rules" page.
#include "windows/synccenter/FormHome.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <functional>
#include <set>

#include "toolkit/FXButton.h"
#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "update/StandardVersionCheckerUpdateUrl.h"
#include "update/UpdateWorker.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormPreview.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/LogRowDelegate.h"
#include "windows/synccenter/NavButton.h"
#include "windows/synccenter/NavigationLogo.h"
#include "windows/synccenter/RuleDialogs.h"
#include "windows/synccenter/RuleRowDelegate.h"
#include "windows/synccenter/RulesModel.h"
#include "windows/synccenter/SyncCenterLink.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

namespace {

// Indexed by page number 0 to 6, with entry 0 serving page 0 (the Sync now button) and any number
// out of range.
constexpr const char* kPageTitles[] = {"Unknown", "Home", "Sync rules", "Logs and Messages", "Queue", "Settings", "About"};

// Says why a rule change did not go through; false then. A rule already gone needs no word.
bool ReportRuleChange(const QString& title, const QString& refusal, const TSyncService::TRuleChange& change) {
  using Result = TSyncService::TRuleChange::Result;
  // A change that converts to true succeeded; a rule already gone counts as done too, so no dialog
  // is shown.
  if (change || change.Outcome == Result::NotFound) return true;
  // A refusal because a sync runs shows the caller's sentence; any other failure shows the
  // service's own error text.
  ErrorDialog(title, change.Outcome == Result::SyncRunning ? refusal : QString::fromStdString(change.Error));
  return false;
}

}  // namespace

TFormHome::TFormHome(TSyncCenterLink& link, QWidget* parent) : QWidget(parent), link_(link) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Velmor's Syncronisation Center");
  setWindowIcon(TFormStore::ApplicationIcon());
  setMinimumSize(600, 500);
  resize(kDesignWidth, kDesignHeight);
  // The default network-time task holds the service itself by reference; SetTimeSyncTask can
  // replace it.
  timeSyncTask_ = [&service = link_.Service()] { service.SyncTimeToNetwork(); };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  outer->addLayout(body, 1);
  body->addWidget(BuildNavigation());

  auto* content = new QWidget(this);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(28, 18, 28, 8);
  contentLayout->setSpacing(12);
  pageTitle_ = new QLabel(content);
  pageTitle_->setFont(toolkit::ThemeManager().LargeFont());
  contentLayout->addWidget(pageTitle_);
  pages_ = new QStackedWidget(content);
  // Stack index page - 1 holds page number page, which ShowPage relies on: Home at 0, About at 5.
  for (QWidget* page : {BuildHomePage(), BuildRulesPage(), BuildLogsPage(), BuildQueuePage(), BuildSettingsPage(),
                        BuildAboutPage()})
    pages_->addWidget(page);
  contentLayout->addWidget(pages_, 1);
  body->addWidget(content, 1);
  outer->addWidget(BuildStatusBar());

  // Creation order: page, menus, state, window state, options, home info, theme.
  ShowPage(1);
  BuildPopupMenus();
  selectedRules_.clear();
  contextItem_ = -1;
  LoadWindowState();
  LoadOptions();
  UpdateHomeInfo();
  // ConnectLink fills the rules, log and status from the link's current state before any signal
  // arrives, and needs the pages built because it uses logModel_.
  ConnectLink();
  // Theme comes last: it sets the lists' shades and draws icons for the menu actions made just
  // above.
  UpdateTheme(true);

  connect(&statusTimer_, &QTimer::timeout, this, &TFormHome::StatusUpdateTick);
  connect(&statusIconTimer_, &QTimer::timeout, this, &TFormHome::StatusIconTick);
  // Each second, Home is refreshed only while it is shown, and the Queue page is redrawn from the
  // last snapshot while a sync runs.
  connect(&clockTimer_, &QTimer::timeout, this, [this] {
    if (isVisible() && activePage_ == 1) UpdateHomeInfo();
    if (link_.Snapshot().SyncInProgress) UpdateQueuePage(link_.Snapshot());
  });
  statusTimer_.start(100);
  statusIconTimer_.start(1000);
  clockTimer_.start(1000);
  // Runs once at once rather than waiting a full second for the first tick.
  StatusIconTick();
}

TFormHome::~TFormHome() = default;

QAbstractButton* TFormHome::SyncAllButton() const { return syncAllButton_; }

QString TFormHome::PageTitle(int page) {
  // Out of range gives the first entry: PageTitle(7) and PageTitle(-1) both read Unknown.
  return page >= 0 && page <= 6 ? kPageTitles[page] : kPageTitles[0];
}

QWidget* TFormHome::BuildNavigation() {
  navigation_ = new QWidget(this);
  navigation_->setProperty("orvelKind", "navigation");
  navigation_->setFixedWidth(kNavOpen);
  auto* layout = new QVBoxLayout(navigation_);
  layout->setContentsMargins(0, 16, 0, 12);
  layout->setSpacing(2);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(15, 0, 12, 18);
  header->setSpacing(12);
  logo_ = new TNavigationLogo(navigation_);
  // The logo flips the pane between open and compact.
  connect(logo_, &TNavigationLogo::Clicked, this, [this] { SetNavigationOpen(!navOpen_); });
  header->addWidget(logo_);
  navTitles_ = new QWidget(navigation_);
  auto* titles = new QVBoxLayout(navTitles_);
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(0);
  auto* title = new QLabel("Sync Center", navTitles_);
  QFont titleFont = toolkit::ThemeManager().WindowFont(6);
  titleFont.setBold(true);
  title->setFont(titleFont);
  auto* subtitle = new QLabel("Velmor Software", navTitles_);
  subtitle->setFont(toolkit::ThemeManager().WindowFont(-1));
  titles->addStretch();
  titles->addWidget(title);
  titles->addWidget(subtitle);
  titles->addStretch();
  header->addWidget(navTitles_, 1);
  layout->addLayout(header);

  auto addButton = [this, layout](const QString& caption, Glyph glyph, int page) {
    auto* button = new TNavButton(caption, glyph, page, navigation_);
    navButtons_.append(button);
    layout->addWidget(button);
    return button;
  };
  for (const auto& [caption, glyph, page] : {std::tuple{"     Home", Glyph::Home, 1}, std::tuple{"     Sync rules", Glyph::SyncFolder, 2},
                                             std::tuple{"     Logs", Glyph::Logs, 3}, std::tuple{"     Queue", Glyph::Queue, 4},
                                             std::tuple{"     Settings", Glyph::Settings, 5}}) {
    TNavButton* button = addButton(caption, glyph, page);
    // The page is init-captured because structured bindings cannot be captured directly before
    // C++20.
    connect(button, &QAbstractButton::clicked, this, [this, page = page] { ShowPage(page); });
  }
  layout->addStretch();
  // Page 0 is no page: ShowPage skips buttons whose Page() is 0, so this one is never checked.
  syncAllButton_ = addButton("     Sync now", Glyph::Sync, 0);
  syncAllButton_->setToolTip("Sync every rule now, whatever its schedule");
  connect(syncAllButton_, &QAbstractButton::clicked, this, [this] { link_.SyncNow(); });
  TNavButton* about = addButton("     About and support", Glyph::Help, 6);
  connect(about, &QAbstractButton::clicked, this, [this] { ShowPage(6); });

  navAnimation_ = new QVariantAnimation(this);
  navAnimation_->setDuration(180);
  navAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  // Every animation frame sets the pane's fixed width, which the layout then follows.
  connect(navAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { navigation_->setFixedWidth(value.toInt()); });
  // Captions and titles return only after an opening animation ends, so they are not squeezed into
  // a narrow pane.
  connect(navAnimation_, &QVariantAnimation::finished, this, [this] {
    if (navOpen_) {
      navTitles_->show();
      for (TNavButton* button : navButtons_) button->SetCaptionVisible(true);
    }
  });
  return navigation_;
}

void TFormHome::SetNavigationOpen(bool open, bool animate) {
  navOpen_ = open;
  // A running animation is stopped so its remaining frames do not pull the width away from the new
  // target.
  navAnimation_->stop();
  if (!open) {
    // Closed: icons only.
    navTitles_->hide();
    for (TNavButton* button : navButtons_) button->SetCaptionVisible(false);
  }
  const int target = open ? kNavOpen : kNavCompact;
  // With a hidden window or no animation wanted, the width jumps straight to the target and
  // captions show at once.
  if (!animate || !isVisible()) {
    navigation_->setFixedWidth(target);
    if (open) {
      navTitles_->show();
      for (TNavButton* button : navButtons_) button->SetCaptionVisible(true);
    }
    return;
  }
  // Starting from the current width lets a reversal midway continue from where the pane is.
  navAnimation_->setStartValue(navigation_->width());
  navAnimation_->setEndValue(target);
  navAnimation_->start();
}

void TFormHome::ShowPage(int page) {
  activePage_ = page;
  for (TNavButton* button : navButtons_)
    if (button->Page() > 0) button->setChecked(button->Page() == page);
  // Page 0 or any number past 6 leaves the stack as it was, while the title still changes.
  if (page >= 1 && page <= 6) pages_->setCurrentIndex(page - 1);
  pageTitle_->setText(PageTitle(page));
  if (page == 1) UpdateHomeInfo();
}

QScrollArea* TFormHome::ScrollPage(QWidget* content) {
  auto* area = new QScrollArea(this);
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setProperty("tag", 1);  // the theme gives it the window background
  content->setAutoFillBackground(false);
  return area;
}

QWidget* TFormHome::BuildRulesPage() {
  auto* page = new QWidget(this);
  page->setProperty("tag", 2);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  addButton_ = new FXButton("Add new", Glyph::Add, FXButtonStyle::Accent, page);
  deleteButton_ = new FXButton("Delete selected", Glyph::Delete, FXButtonStyle::Normal, page);
  syncSelectedButton_ = new FXButton("Sync now", Glyph::Sync, FXButtonStyle::Normal, page);
  deleteButton_->setEnabled(false);
  syncSelectedButton_->setEnabled(false);
  buttons->addWidget(addButton_);
  buttons->addWidget(deleteButton_);
  buttons->addWidget(syncSelectedButton_);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(addButton_, &QAbstractButton::clicked, this, &TFormHome::AddNewRule);
  connect(deleteButton_, &QAbstractButton::clicked, this, [this] { DeleteRules(selectedRules_); });
  connect(syncSelectedButton_, &QAbstractButton::clicked, this, [this] { QueueRules(selectedRules_); });

  rulesModel_ = new TRulesModel(this);
  ruleDelegate_ = new TRuleRowDelegate(this);
  rulesList_ = new TDrawnListView(page);
  rulesList_->SetModel(rulesModel_);
  rulesList_->SetDelegate(ruleDelegate_);
  rulesList_->SetHandCursor(true);
  // The predicate reads selectedRules_ at paint time, so a repaint is all a selection change
  // needs.
  rulesList_->SetSelection([this](int row) { return selectedRules_.contains(row); });
  connect(rulesList_, &TDrawnListView::RowReleased, this, &TFormHome::RulesReleased);
  layout->addWidget(rulesList_, 1);
  return page;
}

void TFormHome::BuildPopupMenus() {
  auto addItem = [](QMenu* menu, const QString& text, Glyph glyph, int position, auto handler) {
    QAction* action = menu->addAction(text);
    // The position matches RulesMenuClick's cases with separators counted: Edit 0, separator 1,
    // Sync now 2.
    action->setData(position);
    // The glyph is kept so UpdateTheme can redraw the icon in the theme's text colour.
    action->setProperty("glyph", static_cast<int>(glyph));
    QObject::connect(action, &QAction::triggered, handler);
  };
  rulesMenu_ = new QMenu(this);
  addItem(rulesMenu_, "Edit", Glyph::OpenInNewWindow, 0, [this] { RulesMenuClick(0); });
  rulesMenu_->addSeparator();
  addItem(rulesMenu_, "Sync now", Glyph::Sync, 2, [this] { RulesMenuClick(2); });
  rulesMenu_->addSeparator();
  addItem(rulesMenu_, "View Locations", Glyph::Location, 4, [this] { RulesMenuClick(4); });
  rulesMenu_->addSeparator();
  addItem(rulesMenu_, "Duplicate", Glyph::Copy, 6, [this] { RulesMenuClick(6); });
  addItem(rulesMenu_, "Delete", Glyph::Delete, 7, [this] { RulesMenuClick(7); });
  rulesMenu_->addSeparator();
  addItem(rulesMenu_, "Preview", Glyph::RevealPassword, 9, [this] { RulesMenuClick(9); });

  logMenu_ = new QMenu(this);
  addItem(logMenu_, "Copy", Glyph::Copy, 0, [this] { LogMenuClick(0); });
  logMenu_->addSeparator();
  addItem(logMenu_, "Clear logs", Glyph::Clear, 2, [this] { LogMenuClick(2); });
}

void TFormHome::ConnectLink() {
  connect(&link_, &TSyncCenterLink::RulesChanged, this, &TFormHome::RulesChanged);
  connect(&link_, &TSyncCenterLink::StatusChanged, this, &TFormHome::StatusChanged);
  connect(&link_, &TSyncCenterLink::LogAppended, this, &TFormHome::LogAppended);
  connect(&link_, &TSyncCenterLink::ConfirmationRequested, this, &TFormHome::ConfirmationRequested);
  // The first fill comes straight from the current snapshot.
  RulesChanged(link_.Snapshot().Rules);
  // The capacity is set before the log is loaded into the model.
  logModel_->SetCapacity(static_cast<int>(link_.Service().MaxLogSize()));
  logModel_->SetLog(link_.Log());
  UpdateLogCount();
  StatusChanged(link_.Snapshot());
}

void TFormHome::RulesChanged(const std::vector<TRuleSummary>& rules) {
  std::vector<TRuleRow> rows;
  rows.reserve(rules.size());
  for (const TRuleSummary& summary : rules) rows.push_back({summary, summary.Description});
  const int before = rulesModel_->Count();
  bool same = before == static_cast<int>(rows.size());
  // Same means the same count and the same identifiers in the same order: a renamed rule keeps the
  // selection, while going from 3 rules to 2 clears it.
  for (int i = 0; same && i < before; ++i) same = rulesModel_->Row(i).Summary.Identifier == rows[i].Summary.Identifier;
  rulesModel_->SetRules(std::move(rows));
  UpdateMassDeletionPanels(rules);
  // Row numbers of another list mean other rules: the selection goes.
  if (!same) {
    selectedRules_.clear();
    contextItem_ = -1;
    UpdateSelectionButtons();
  }
}

// Either the last snapshot or the service's own state counts as a running sync.
bool TFormHome::Syncing() const { return link_.Snapshot().SyncInProgress || link_.Service().SyncInProgress(); }

bool TFormHome::RefuseWhileSyncing(const QString& title, const QString& text) const {
  if (!Syncing()) return false;
  ErrorDialog(title, text);
  return true;
}

void TFormHome::ToggleRuleSelection(int index) {
  // -1 clears every selection; another row toggles: [1, 3] with 3 gives [1], then 2 gives [1, 2].
  if (index == -1)
    selectedRules_.clear();
  else if (selectedRules_.contains(index))
    selectedRules_.removeAll(index);
  else
    selectedRules_.append(index);
  // Both buttons and the drawn list follow each change at once.
  UpdateSelectionButtons();
  RepaintActiveList();
}

void TFormHome::UpdateSelectionButtons() {
  deleteButton_->setEnabled(!selectedRules_.isEmpty());
  syncSelectedButton_->setEnabled(deleteButton_->isEnabled());
}

void TFormHome::RulesReleased(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& globalPos) {
  if (button == Qt::LeftButton) {
    // A left click without Ctrl clears the selection; with Ctrl it toggles the row, and a click in
    // a gap passes -1 and clears.
    ToggleRuleSelection(modifiers & Qt::ControlModifier ? row : -1);
    const Qt::KeyboardModifiers held = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // Only a click with no modifier on a row opens the editor; Shift or Alt just clears the
    // selection.
    if (held == Qt::NoModifier && row != -1) EditRule(row);
  } else if (button == Qt::RightButton) {
    contextItem_ = row;
    // The menu opens only over a row; contextItem_ keeps that row for RulesMenuClick after the
    // menu closes.
    if (contextItem_ != -1) rulesMenu_->popup(globalPos);
  }
}

void TFormHome::RepaintActiveList() {
  // Only the list of the page shown is repainted.
  if (activePage_ == 2) rulesList_->viewport()->update();
  if (activePage_ == 3) logList_->viewport()->update();
}

void TFormHome::AddNewRule() {
  const QString title = "Can't add rule";
  const QString refusal = "Rules cannot be added while syncronisation is in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  // With no dialog hook set, nothing happens.
  if (!RuleDialogs().NewRule) return;
  std::optional<TSyncItem> rule = RuleDialogs().NewRule(this);
  // A cancelled dialog gives no rule, and nothing is added.
  if (rule) ReportRuleChange(title, refusal, link_.AddRule(std::move(*rule)));
}

void TFormHome::EditRule(int index) {
  const QString title = "Can't edit rule";
  const QString refusal = "Rules cannot be edited while syncronisation is in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  if (index < 0 || index >= rulesModel_->Count() || !RuleDialogs().EditRule) return;
  // The editor works on a copy fetched by identifier; the link replaces the rule only when the
  // dialog returns true.
  std::optional<TSyncItem> rule = link_.RuleCopy(rulesModel_->Row(index).Summary.Identifier);
  if (!rule) return;
  if (RuleDialogs().EditRule(this, *rule)) ReportRuleChange(title, refusal, link_.ReplaceRule(std::move(*rule)));
}

void TFormHome::DeleteRules(const QList<int>& indexes) {
  const QString title = "Can't delete rule";
  const QString refusal = "Rules cannot be deleted while syncronisation is in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  // Highest row first; identifiers keep each removal independent of the others.
  std::set<int, std::greater<int>> rows(indexes.begin(), indexes.end());
  // With rows {1, 4}, row 4 goes first, so row 1 still names the same rule when it is looked up.
  for (const int row : rows) {
    if (row < 0 || row >= rulesModel_->Count()) continue;
    // The first failure stops the loop, so lower rows are not tried.
    if (!ReportRuleChange(title, refusal, link_.DeleteRule(rulesModel_->Row(row).Summary.Identifier))) break;
  }
  // The remaining rows have shifted, so the selection and the context row are cleared even after a
  // partial failure.
  selectedRules_.clear();
  contextItem_ = -1;
  UpdateSelectionButtons();
  RepaintActiveList();
}

void TFormHome::QueueRules(const QList<int>& indexes) {
  const QString title = "Can't start sync";
  const QString refusal = "Rules cannot be synced while syncronisation is already in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  std::vector<int> queue;
  for (const int index : indexes)
    if (index >= 0 && index < rulesModel_->Count()) queue.push_back(index);
  if (queue.empty()) return;
  // A false from RunRules is reported with the sync-running sentence.
  if (!link_.RunRules(queue)) ErrorDialog(title, refusal);
  RepaintActiveList();
}

void TFormHome::DuplicateRule(int index) {
  const QString title = "Can't duplicate rule";
  const QString refusal = "Rules cannot be duplicated while syncronisation is in progress.";
  if (RefuseWhileSyncing(title, refusal)) return;
  if (index < 0 || index >= rulesModel_->Count()) return;
  std::optional<TSyncItem> rule = link_.RuleCopy(rulesModel_->Row(index).Summary.Identifier);
  if (!rule) return;
  rule->Identifier.clear();  // a new one is given as it is added
  // The copy starts with no last sync time.
  rule->LastSyncDateTime = 0;
  ReportRuleChange(title, refusal, link_.AddRule(std::move(*rule)));
}

void TFormHome::ViewLocations(int index) {
  if (index < 0 || index >= rulesModel_->Count() || !RuleDialogs().ViewLocations) return;
  const std::optional<TSyncItem> rule = link_.RuleCopy(rulesModel_->Row(index).Summary.Identifier);
  if (rule) RuleDialogs().ViewLocations(this, *rule);
}

TFormPreview* TFormHome::PreviewRule(int index) {
  // Refused while syncing, out of range or with the rule gone: no window opens, and null is
  // returned.
  if (RefuseWhileSyncing("Can't preview rule", "Rules cannot be previewed while syncronisation is in progress."))
    return nullptr;
  if (index < 0 || index >= rulesModel_->Count()) return nullptr;
  std::optional<TSyncItem> rule = link_.RuleCopy(rulesModel_->Row(index).Summary.Identifier);
  if (!rule) return nullptr;
  auto* preview = new TFormPreview(link_.Service(), std::move(*rule), this);
  // The preview deletes itself when closed and blocks only this window; the pointer is returned,
  // or null when refused.
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->setWindowModality(Qt::WindowModal);
  preview->show();
  return preview;
}

void TFormHome::RulesMenuClick(int position) {
  // Read once: contextItem_ is the row right-clicked, or -1 when the click missed every row.
  const int item = contextItem_;
  if (item == -1) return;
  switch (position) {
    case 0:
      EditRule(item);
      break;
    case 2:
      // The positions are the data values given in BuildPopupMenus; separators 1, 3, 5 and 8 never
      // reach here.
      QueueRules({item});
      break;
    case 4:
      ViewLocations(item);
      break;
    case 6:
      DuplicateRule(item);
      break;
    case 7:
      DeleteRules({item});
      break;
    case 9:
      PreviewRule(item);
      break;
    default:
      break;
  }
}

void TFormHome::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  ApplyFormTheme(this);
  const bool dark = theme && theme->DarkTheme();
  // Dark themes lighten a hovered row (+20) and darken a pressed one (-20); light themes darken
  // both (-15, -30).
  const int hover = dark ? 20 : -15;
  const int press = dark ? -20 : -30;
  rulesList_->SetShades(hover, press);
  logList_->SetShades(hover, press);
  if (theme) {
    // Drawn lists sit on the window background so that their rows stand out.
    for (TDrawnListView* list : {rulesList_, logList_}) {
      QPalette palette = list->palette();
      // Both lists take the theme's background colour for their Window role, which their
      // paintEvent fills first.
      palette.setColor(QPalette::Window, theme->SystemColor().BackGround);
      list->setPalette(palette);
    }
  }
  // Menu glyphs follow the text colour of the theme.
  const QColor ink = theme ? theme->SystemColor().ForeGround : palette().color(QPalette::WindowText);
  // A menu not yet built is skipped.
  for (QMenu* menu : {rulesMenu_, logMenu_}) {
    if (!menu) continue;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      // Each glyph is drawn centred at size 24 into a transparent 32 by 32 pixmap that becomes the
      // action's icon.
      QPixmap pixmap(32, 32);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setPen(ink);
      painter.setFont(toolkit::IconFont::Font(24));
      painter.drawText(pixmap.rect(), Qt::AlignCenter,
                       toolkit::IconFont::Text(static_cast<char32_t>(action->property("glyph").toInt())));
      // The painter is ended before the pixmap is turned into an icon.
      painter.end();
      action->setIcon(QIcon(pixmap));
    }
  }
  update();
}

void TFormHome::closeEvent(QCloseEvent* event) {
  // Saved before the close goes through, as the window is deleted on close.
  SaveWindowState();
  event->accept();  // WA_DeleteOnClose releases the window; the program goes on in the tray
}

}  // namespace orvel::windows
