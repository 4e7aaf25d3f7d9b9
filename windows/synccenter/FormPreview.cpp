/*
 * Shows in a dialog what a sync of one rule would do, without changing anything. The constructor
 * builds the layout with an indeterminate progress bar, creates a TRulePreview and runs it on a
 * worker thread. That thread posts its plan or error back to the GUI thread through a queued call
 * to ShowPlan. ShowPlan fills a tree with problems first and then one group per folder, sets the
 * summary and emits PlanReady. The destructor stops the preview and joins the thread, so the
 * preview outlives the thread that uses it.
 */
#include "windows/synccenter/FormPreview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QPainter>
#include <map>

#include "toolkit/FXButton.h"
#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "windows/common/UIUtilities.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

namespace {

// Problem, and any value the switch does not name, fall through to "Problem".
QString ActionText(TPlanItem::Kind kind) {
  switch (kind) {
    case TPlanItem::Kind::Copy:
      return "Copy";
    case TPlanItem::Kind::Delete:
      return "Delete";
    case TPlanItem::Kind::CreateFolder:
      return "Create folder";
    case TPlanItem::Kind::Hold:
      return "Hold";
    case TPlanItem::Kind::Problem:
      break;
  }
  return "Problem";
}

// Draws an icon-font glyph at size 24, centred in a transparent 32×32 pixmap, in the given colour.
QIcon GlyphIcon(Glyph glyph, const QColor& colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(colour);
  painter.setFont(toolkit::IconFont::Font(24));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, toolkit::IconFont::Text(glyph));
  return QIcon(pixmap);
}

}  // namespace

TFormPreview::TFormPreview(const TSyncService& settings, TSyncItem rule, QWidget* parent) : QDialog(parent) {
  const QString name = QString::fromStdString(rule.Name);
  setWindowTitle("Preview of \"" + name + "\"");
  setMinimumSize(560, 380);
  resize(820, 520);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 18);
  column->setSpacing(10);
  heading_ = new QLabel("Preview of \"" + name + "\"", this);
  heading_->setTextFormat(Qt::PlainText);
  column->addWidget(heading_);
  auto* intro = new QLabel("What a sync of this rule would do now. Nothing has been changed.", this);
  intro->setWordWrap(true);
  column->addWidget(intro);
  summary_ = new QLabel("Working out what this sync would do...", this);
  column->addWidget(summary_);
  progress_ = new QProgressBar(this);
  // A range of 0..0 makes the bar indeterminate until ShowPlan hides it.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  column->addWidget(progress_);

  tree_ = new QTreeWidget(this);
  tree_->setColumnCount(3);
  tree_->setHeaderLabels({"Name", "Action", "Details"});
  tree_->setRootIsDecorated(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setTextElideMode(Qt::ElideMiddle);  // long paths keep their start and their end
  tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
  // The tree and the empty label start hidden; ShowPlan shows exactly one of them.
  tree_->hide();
  column->addWidget(tree_, 1);
  empty_ = new QLabel("Nothing to copy or delete: the locations of this rule already hold the same files.", this);
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->hide();
  column->addWidget(empty_, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  close_ = new FXButton("Close", Glyph::Cancel, FXButtonStyle::Accent, this);
  close_->setMinimumWidth(120);
  bottom->addWidget(close_);
  column->addLayout(bottom);
  connect(close_, &QAbstractButton::clicked, this, &QDialog::close);
  UpdateTheme(true);

  // If the preview cannot be created, the error is shown as the only problem row and no thread
  // starts, so worker_ stays unjoinable and the destructor skips the join.
  try {
    preview_ = std::make_unique<TRulePreview>(settings, std::move(rule));
  } catch (const std::exception& error) {
    ShowPlan({}, QString::fromUtf8(error.what()));
    return;
  }
  // The thread uses the raw pointer; preview_ stays alive until the destructor has joined the
  // thread.
  worker_ = std::thread([this, preview = preview_.get()] {
    std::vector<TPlanItem> plan;
    QString failure;
    try {
      plan = preview->Run();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    // Dropped when the window is gone: the destructor waits for this thread first.
    QMetaObject::invokeMethod(
        this, [this, plan = std::move(plan), failure]() mutable { ShowPlan(std::move(plan), failure); },
        Qt::QueuedConnection);
  });
}

TFormPreview::~TFormPreview() {
  // Stop is called before join, so the thread is asked to finish before the wait begins.
  if (preview_) preview_->Stop();
  if (worker_.joinable()) worker_.join();
}

// Takes ownership of the plan and appends any failure as a Problem row. It then builds the tree in
// three passes: problems under one group, distinct folders into a map, and the remaining items
// under their folder's group.
void TFormPreview::ShowPlan(std::vector<TPlanItem> plan, const QString& failure) {
  plan_ = std::move(plan);
  if (!failure.isEmpty()) plan_.push_back({TPlanItem::Kind::Problem, {}, "The preview failed", failure.toStdString()});
  finished_ = true;
  progress_->hide();

  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  // Without a theme manager, the palette's window text colour is used.
  const QColor ink = theme ? theme->SystemColor().ForeGround : palette().color(QPalette::WindowText);
  int copies = 0, deletions = 0, folders = 0, problems = 0;
  // Problems first, then the folders in path order.
  QTreeWidgetItem* problemGroup = nullptr;
  std::map<std::string, QTreeWidgetItem*> groups;
  // Pointers into plan_, which is not modified again while they are in use.
  std::vector<const TPlanItem*> located;
  for (const TPlanItem& item : plan_) {
    if (item.What == TPlanItem::Kind::Hold || item.What == TPlanItem::Kind::Problem) {
      ++problems;
      if (!problemGroup) {
        problemGroup = new QTreeWidgetItem(QStringList{"Problems"});
        problemGroup->setIcon(0, GlyphIcon(Glyph::StatusWarning, QColor(0xE0, 0x9B, 0x00)));
      }
      auto* row = new QTreeWidgetItem(problemGroup, QStringList{QString::fromStdString(item.Name), ActionText(item.What),
                                                                QString::fromStdString(item.Detail)});
      row->setToolTip(2, QString::fromStdString(item.Detail));
      continue;
    }
    located.push_back(&item);
    // emplace keeps the first entry, so each folder gets one group however many items it holds;
    // the map keeps folders sorted by path.
    groups.emplace(item.Folder, nullptr);
  }
  if (problemGroup) {
    tree_->addTopLevelItem(problemGroup);
    // Spanning is set after addTopLevelItem, since the item has no tree before that.
    problemGroup->setFirstColumnSpanned(true);
  }
  for (auto& [folder, group] : groups) {
    group = new QTreeWidgetItem(QStringList{QString::fromStdString(folder)});
    group->setIcon(0, GlyphIcon(Glyph::OpenFolder, ink));
    group->setToolTip(0, QString::fromStdString(folder));
    tree_->addTopLevelItem(group);
    group->setFirstColumnSpanned(true);
  }
  for (const TPlanItem* item : located) {
    // Every located item's folder was added to groups above, so this lookup finds an existing
    // group.
    QTreeWidgetItem* group = groups[item->Folder];
    auto* row = new QTreeWidgetItem(group, QStringList{QString::fromStdString(item->Name), ActionText(item->What),
                                                       QString::fromStdString(item->Detail)});
    row->setToolTip(2, QString::fromStdString(item->Detail));
    // Copy and Delete get their own glyphs; anything else that reaches here gets the new-folder
    // glyph.
    const Glyph glyph = item->What == TPlanItem::Kind::Copy     ? Glyph::Copy
                        : item->What == TPlanItem::Kind::Delete ? Glyph::Delete
                                                                : Glyph::NewFolder;
    row->setIcon(0, GlyphIcon(glyph, ink));
    // Each comparison adds 1 when true and 0 otherwise.
    copies += item->What == TPlanItem::Kind::Copy;
    deletions += item->What == TPlanItem::Kind::Delete;
    folders += item->What == TPlanItem::Kind::CreateFolder;
  }
  tree_->expandAll();

  // A failure adds a row, so a failed preview shows the tree rather than the empty message.
  const bool empty = plan_.empty();
  tree_->setVisible(!empty);
  empty_->setVisible(empty);
  summary_->setVisible(!empty);  // the empty state says it all
  // For example, 3 copies, 1 deletion, no new folders and no problems read "To copy: 3   To
  // delete: 1   New folders: 0"; the problems part appears only when its count is non-zero.
  summary_->setText(QString("To copy: %1   To delete: %2   New folders: %3%4")
                        .arg(copies)
                        .arg(deletions)
                        .arg(folders)
                        .arg(problems ? QString("   Problems: %1").arg(problems) : QString()));
  emit PlanReady();
}

// Applies the theme manager's theme, its large heading font and the form styling; without a theme
// manager nothing changes. The flag is not used.
void TFormPreview::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  heading_->setFont(theme->LargeFont());
  ApplyFormTheme(this);
  // The plan reads like the window's lists: interior background, the theme's text colour.
  const toolkit::FXCompleteColorSet& colors = theme->SystemColor();
  QPalette palette = tree_->palette();
  palette.setColor(QPalette::Base, colors.BackGroundInterior);
  palette.setColor(QPalette::AlternateBase, colors.BackGroundInterior);
  palette.setColor(QPalette::Text, colors.ForeGround);
  palette.setColor(QPalette::Button, colors.BackGroundInterior);
  palette.setColor(QPalette::ButtonText, colors.ForeGround);
  palette.setColor(QPalette::WindowText, colors.ForeGround);
  tree_->setPalette(palette);
}

}  // namespace orvel::windows
