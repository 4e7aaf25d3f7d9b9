/*
 * Shows the uninstaller's window as five pages tagged 1 to 5 in Panels_Container: welcome, running
 * product, removal, success and error. GoToPage shows one page and slides it in with PanelAnimate.
 * Page 3 starts UninstallTick, and each tick runs the next removal step through the shared
 * TUninstallerRun and moves the progress bar. After step 3, or once ErrorFlag is set, EndUninstall
 * shows page 4 or 5. The constructor gives the run WindowVisible and CloseWindow, the destructor
 * clears them, and closeEvent ends the run through FinishUninstaller.
 */
#include "uninstaller/qt/Uninstaller.h"

#include "localization/AppLocalizations.h"
#include "localization/qt/LocalizeComponent.h"
#include "platform/FileSystem.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/IconFont.h"
#include "uninstaller/UninstallerRun.h"
#include "uninstaller/qt/UninstallerStyle.h"
#include "util/Format.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace orvel {
namespace {

// Fixed layout in pixels. Traced: the main container is 734 - 8 - 225 = 501 wide; less a margin of
// 20 on each side, the inner area is 461 by 421 at (20, 20). The button row takes its last 35
// pixels (y 406 to 440), and the pages take the rest less a gap of 8, so they are 378 high.
constexpr int ClientWidth = 734;
constexpr int ClientHeight = 461;
constexpr int CoverLeft = 8;
constexpr int CoverWidth = 225;
constexpr int CoverHeight = 433;
constexpr int Margin = 20;
constexpr int ButtonRowHeight = 35;

// A pixelSize of 0 or less keeps the size inherited from the window's 13-pixel font; word wrap
// lets long translations break into lines.
QLabel* MakeText(const char* marker, int pixelSize, bool bold, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(marker), parent);
  label->setWordWrap(true);
  QFont font = label->font();
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

// A heading row: a glyph and a title beside it.
QWidget* MakeHeading(toolkit::Glyph glyph, const QColor& colour, const char* marker, int height, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setFixedHeight(height);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* icon = new toolkit::FXGlyphLabel(glyph, 36, row);
  icon->setFixedWidth(44);
  icon->SetColor(colour);
  layout->addWidget(icon);
  QLabel* title = MakeText(marker, 18, true, row);
  // FormCreate finds every heading by this object name and strips line ends from its translated
  // text.
  title->setObjectName("Title");
  layout->addWidget(title, 1);
  return row;
}

// Only line ends at the very end are removed: "Done" followed by CR and LF becomes "Done", while
// line ends inside the text stay.
QString Trimmed(const QString& text) {
  QString result = text;
  while (!result.isEmpty() && (result.back() == '\r' || result.back() == '\n')) result.chop(1);
  return result;
}

}  // namespace

// Builds every widget with every page hidden; FormCreate at the end localizes them and opens
// run_.StartPage.
TUninstaller::TUninstaller(TUninstallerRun& run, std::vector<TLanguageISO639> languages, QWidget* parent)
    : QWidget(parent), run_(run), languages_(std::move(languages)) {
  setObjectName("Uninstaller");
  QFont textFont = font();
  textFont.setPixelSize(13);
  setFont(textFont);
  setWindowTitle("[[mainui@caption]]");
  setFixedSize(ClientWidth, ClientHeight);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  Cover_Image = new QLabel(this);
  Cover_Image->setObjectName("Cover_Image");
  // Centred vertically: (461 - 433) / 2 = 14 pixels from the top.
  Cover_Image->setGeometry(CoverLeft, (ClientHeight - CoverHeight) / 2, CoverWidth, CoverHeight);

  auto* mainContainer = new QWidget(this);
  mainContainer->setObjectName("Main_Container");
  mainContainer->setGeometry(CoverLeft + CoverWidth, 0, ClientWidth - CoverLeft - CoverWidth, ClientHeight);
  const QRect inner = mainContainer->rect().adjusted(Margin, Margin, -Margin, -Margin);
  Panels_Container = new QWidget(mainContainer);
  Panels_Container->setObjectName("Panels_Container");
  Panels_Container->setGeometry(inner.x(), inner.y(), inner.width(), inner.height() - ButtonRowHeight - 8);
  auto* buttons = new QWidget(mainContainer);
  buttons->setObjectName("Buttons_Container");
  buttons->setGeometry(inner.x(), inner.bottom() + 1 - ButtonRowHeight, inner.width(), ButtonRowHeight);

  Navigation_Next = new QPushButton("[[mainui@btn_next]]", buttons);
  Navigation_Next->setObjectName("Navigation_Next");
  // The tag tells NavClicker which button sent the click; only 2 moves to the next page.
  Navigation_Next->setProperty("tag", 2);
  Navigation_Next->setGeometry(buttons->width() - 140, 0, 140, ButtonRowHeight);
  Navigation_Next->setDefault(true);
  Navigation_Next->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; border-radius: 4px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { background: %3; }")
                                     .arg(AccentColor().name(), AccentColor().lighter(115).name(),
                                          AccentColor().lighter(160).name()));
  connect(Navigation_Next, &QPushButton::clicked, this, &TUninstaller::NavClicker);

  FXButton2 = new QToolButton(buttons);
  FXButton2->setObjectName("FXButton2");
  // Tag 1 does not navigate: this button only opens the language menu, as soon as it is pressed.
  FXButton2->setProperty("tag", 1);
  FXButton2->setGeometry(0, 0, 70, ButtonRowHeight);
  FXButton2->setText(toolkit::IconFont::Text(toolkit::Glyph::Language));
  FXButton2->setFont(toolkit::IconFont::Font(20));
  FXButton2->setPopupMode(QToolButton::InstantPopup);
  PickLang = new QMenu(FXButton2);
  PickLang->setObjectName("PickLang");
  FXButton2->setMenu(PickLang);
  // The menu is refilled each time it is about to open, so its check mark follows the current
  // language.
  connect(PickLang, &QMenu::aboutToShow, this, &TUninstaller::PickLangBeforePopup);

  UninstallTick = new QTimer(this);
  UninstallTick->setObjectName("UninstallTick");
  // One removal step per tick, 750 ms apart; the first tick also comes 750 ms after page 3 opens.
  UninstallTick->setInterval(750);
  connect(UninstallTick, &QTimer::timeout, this, &TUninstaller::UninstallTickTimer);

  PanelAnimate = new QPropertyAnimation(this);
  PanelAnimate->setObjectName("PanelAnimate");
  PanelAnimate->setPropertyName("pos");
  PanelAnimate->setDuration(500);
  PanelAnimate->setEasingCurve(QEasingCurve::OutExpo);
  // Next is disabled when a slide starts and enabled again in PanelAnimateFinish, so a click
  // cannot start a page change while a page is moving.
  connect(PanelAnimate, &QPropertyAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
    if (state == QAbstractAnimation::Running) PanelAnimateStart();
  });
  connect(PanelAnimate, &QPropertyAnimation::finished, this, &TUninstaller::PanelAnimateFinish);

  const QColor accent = AccentColor();

  // 1: welcome
  QWidget* welcome = MakePage(1, "Page_Welcome");
  auto* welcomeRow = new QWidget(welcome);
  welcomeRow->setFixedHeight(75);
  auto* welcomeRowLayout = new QHBoxLayout(welcomeRow);
  welcomeRowLayout->setContentsMargins(0, 0, 0, 0);
  auto* logo = new QLabel(welcomeRow);
  logo->setObjectName("Installer_Logo");
  logo->setFixedWidth(80);
  // Drawn at the screen's pixel ratio and then marked with it, so the 75-pixel logo stays sharp:
  // at ratio 2 the pixmap holds 150 by 150 pixels.
  QPixmap logoPicture(75 * devicePixelRatioF(), 75 * devicePixelRatioF());
  logoPicture.fill(Qt::transparent);
  {
    // The painter ends at the closing brace, before the pixmap is marked and handed to the label.
    QPainter painter(&logoPicture);
    QSvgRenderer(QString(":/uninstaller/OrvelSync.svg")).render(&painter);
  }
  logoPicture.setDevicePixelRatio(devicePixelRatioF());
  logo->setPixmap(logoPicture);
  welcomeRowLayout->addWidget(logo);
  Program_title = MakeText("[[mainui@welcome_title]]", 24, false, welcomeRow);
  Program_title->setObjectName("Program_title");
  welcomeRowLayout->addWidget(Program_title, 1);
  welcome->layout()->addWidget(welcomeRow);
  QLabel* description = MakeText("[[mainui@welcome_text]]", 0, false, welcome);
  description->setObjectName("Program_Install_Description");
  welcome->layout()->addWidget(description);
  // The stretch keeps the checkbox at the bottom of the page.
  static_cast<QVBoxLayout*>(welcome->layout())->addStretch(1);
  Option_RemoveProgramData = new QCheckBox("[[mainui@remove_settings_data]]", welcome);
  Option_RemoveProgramData->setObjectName("Option_RemoveProgramData");
  // Checked only until FormCreate sets it from AppInfo.RemoveProgramData.
  Option_RemoveProgramData->setChecked(true);
  welcome->layout()->addWidget(Option_RemoveProgramData);

  // 2: the product is running
  QWidget* processes = MakePage(2, "Page_Processes");
  processes->layout()->addWidget(MakeHeading(toolkit::Glyph::Processes, accent, "[[mainui@processes_title]]", 50, processes));
  processes->layout()->addWidget(MakeText("[[mainui@processes_text]]", 0, false, processes));
  Process_Names = new QListWidget(processes);
  Process_Names->setObjectName("Process_Names");
  Process_Names->setViewMode(QListView::ListMode);
  Process_Names->setFlow(QListView::LeftToRight);
  Process_Names->setWrapping(true);
  Process_Names->setUniformItemSizes(true);
  Process_Names->setIconSize(QSize(24, 24));
  // Each process name gets a cell of 158 by 40 pixels, wrapping left to right.
  Process_Names->setGridSize(QSize(150 + 8, 32 + 8));
  Process_Names->setSpacing(0);
  Process_Names->setStyleSheet("QListWidget { padding: 10px; background: transparent; }");
  Process_Names->setFrameShape(QFrame::NoFrame);
  Process_Names->setSelectionMode(QAbstractItemView::NoSelection);
  Process_Names->setFocusPolicy(Qt::NoFocus);
  processes->layout()->addWidget(Process_Names);
  Navigation_Terminate = new QPushButton("[[mainui@processes_killall]]", processes);
  Navigation_Terminate->setObjectName("Navigation_Terminate");
  Navigation_Terminate->setFixedHeight(35);
  Navigation_Terminate->setIcon(toolkit::IconFont::Icon(toolkit::Glyph::ErrorBadge, QColor(0xd1, 0x34, 0x38), 18));
  Navigation_Terminate->setIconSize(QSize(18, 18));
  connect(Navigation_Terminate, &QPushButton::clicked, this, &TUninstaller::Navigation_TerminateClick);
  auto* terminateRow = new QHBoxLayout;
  terminateRow->setContentsMargins(100, 0, 100, 30);
  terminateRow->addWidget(Navigation_Terminate);
  static_cast<QVBoxLayout*>(processes->layout())->addLayout(terminateRow);

  // 3: removal
  QWidget* removal = MakePage(3, "Page_Uninstall");
  auto* removalLayout = static_cast<QVBoxLayout*>(removal->layout());
  removalLayout->addStretch(1);
  auto* removeIcon = new toolkit::FXGlyphLabel(toolkit::Glyph::Trash, 52, removal);
  removeIcon->setFixedHeight(60);
  removeIcon->SetColor(accent);
  removalLayout->addWidget(removeIcon);
  FXTextBox2 = MakeText("[[mainui@installing_title]]", 18, true, removal);
  FXTextBox2->setObjectName("FXTextBox2");
  FXTextBox2->setAlignment(Qt::AlignCenter);
  FXTextBox2->setFixedHeight(30);
  removalLayout->addWidget(FXTextBox2);
  auto* stepRow = new QHBoxLayout;
  stepRow->setSpacing(0);
  stepRow->addStretch(1);
  // The step labels are named Label21, Label22 and Label23; UninstallTickTimer finds them by these
  // names to mark the running step.
  const char* stepMarkers[] = {"[[mainui@installing_s1]]", "[[mainui@installing_s2]]", "[[mainui@installing_s3]]"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      auto* line = new QFrame(removal);
      line->setFrameShape(QFrame::VLine);
      line->setFixedWidth(1);
      line->setStyleSheet("color: palette(mid); background: palette(mid);");
      stepRow->addWidget(line);
    }
    QLabel* step = MakeText(stepMarkers[i], 13, false, removal);
    step->setObjectName(QString("Label2%1").arg(i + 1));
    step->setFixedWidth(135);
    step->setAlignment(Qt::AlignCenter);
    stepRow->addWidget(step);
  }
  stepRow->addStretch(1);
  removalLayout->addLayout(stepRow);
  removalLayout->addSpacing(12);
  Uninstall_Progress = new QProgressBar(removal);
  Uninstall_Progress->setObjectName("Uninstall_Progress");
  Uninstall_Progress->setRange(0, 100);
  Uninstall_Progress->setValue(0);
  Uninstall_Progress->setTextVisible(false);
  Uninstall_Progress->setFixedSize(423, 20);
  removalLayout->addWidget(Uninstall_Progress, 0, Qt::AlignHCenter);
  removalLayout->addStretch(2);

  // 4: success, 5: error
  QWidget* success = MakePage(4, "Page_Success");
  success->layout()->addWidget(MakeHeading(toolkit::Glyph::StatusSuccess, QColor(0x10, 0x9a, 0x3c), "[[mainui@success_title]]", 50, success));
  success->layout()->addWidget(MakeText("[[mainui@success_text]]", 0, false, success));
  static_cast<QVBoxLayout*>(success->layout())->addStretch(1);
  QWidget* failure = MakePage(5, "Page_Error");
  failure->layout()->addWidget(MakeHeading(toolkit::Glyph::ErrorBadge, QColor(0xd1, 0x34, 0x38), "[[mainui@error_title]]", 50, failure));
  failure->layout()->addWidget(MakeText("[[mainui@error_text]]", 0, false, failure));
  static_cast<QVBoxLayout*>(failure->layout())->addStretch(1);

  // FinishUninstaller asks these: while the window is visible, it closes the window instead of
  // ending the process.
  run_.WindowVisible = [this] { return isVisible(); };
  run_.CloseWindow = [this] {
    // closeEvent sets closing_, so a FinishUninstaller started from closeEvent does not call close
    // again.
    if (!closing_) close();
  };
  FormCreate();
}

// Cleared so the run, which outlives the window in main, never calls into a destroyed widget.
TUninstaller::~TUninstaller() {
  run_.WindowVisible = nullptr;
  run_.CloseWindow = nullptr;
}

// Every page fills Panels_Container and carries its number in "tag", which GoToPage matches; the
// page stays hidden until GoToPage shows it.
QWidget* TUninstaller::MakePage(int tag, const char* name) {
  auto* page = new QWidget(Panels_Container);
  page->setObjectName(name);
  page->setProperty("tag", tag);
  page->setGeometry(Panels_Container->rect());
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  page->hide();
  return page;
}

// Order matters: the markers are replaced by their translations first, and only then is the app
// name put into the translated caption and welcome title through Format. The checkbox is shown
// only when the data folder exists. StartPage is 1, or 3 for a run started with -start.
void TUninstaller::FormCreate() {
  if (TLanguageManagerClass* manager = AppLanguageManager()) LocalizeComponent(this, *manager, LocalizeChildren);
  const std::string appName = run_.AppInfo.AppName;
  setWindowTitle(QString::fromStdString(Format(windowTitle().toStdString(), {appName})));
  Program_title->setText(QString::fromStdString(Format(Program_title->text().toStdString(), {appName})));
  for (QLabel* title : findChildren<QLabel*>("Title")) title->setText(Trimmed(title->text()));
  Option_RemoveProgramData->setVisible(platform::FolderExists(run_.AppInfo.AppDataPath));
  Option_RemoveProgramData->setChecked(run_.AppInfo.RemoveProgramData);
  Cover_Image->setPixmap(CoverPicture());
  GoToPage(run_.StartPage);
}

// Paints a rounded gradient card at the screen's pixel ratio, with two rings, the logo and the app
// name.
QPixmap TUninstaller::CoverPicture() const {
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(QSize(CoverWidth, CoverHeight) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area(0, 0, CoverWidth, CoverHeight);
  QLinearGradient gradient(area.topLeft(), area.bottomRight());
  gradient.setColorAt(0, QColor(0x2b, 0x8a, 0xe6));
  gradient.setColorAt(1, QColor(0x0a, 0x3d, 0x80));
  QPainterPath shape;
  shape.addRoundedRect(area, 10, 10);
  painter.fillPath(shape, gradient);
  painter.setClipPath(shape);
  // Soft rings behind the logo.
  painter.setPen(QPen(QColor(255, 255, 255, 28), 22));
  // The clip path stops the parts of these rings that reach past the card's rounded edge from
  // being drawn.
  painter.drawEllipse(QPointF(CoverWidth * 0.85, CoverHeight * 0.82), 120, 120);
  painter.drawEllipse(QPointF(CoverWidth * 0.05, CoverHeight * 0.15), 80, 80);
  // The 96-pixel logo is centred across the card: (225 - 96) / 2 = 64.5.
  QSvgRenderer(QString(":/uninstaller/OrvelSync.svg")).render(&painter, QRectF((CoverWidth - 96) / 2.0, 120, 96, 96));
  painter.setPen(Qt::white);
  QFont font = this->font();
  font.setPixelSize(24);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(0, 230, CoverWidth, 36), Qt::AlignCenter, QString::fromStdString(run_.AppInfo.AppName));
  return picture;
}

// Tells whether the installed product is running and keeps the first match in keptProcess_ for the
// terminate button; a product that cannot be run always counts as not running.
bool TUninstaller::IsAppRunning() {
  if (!run_.AppInfo.CanBeRun) return false;
  // Cleared first, so the terminate button never ends a process found by an earlier check.
  keptProcess_ = {};
  std::error_code error;
  std::string location = std::filesystem::weakly_canonical(run_.AppInfo.ExeLocation, error).string();
  // Without a canonical form, the recorded path is compared as it stands.
  if (error) location = run_.AppInfo.ExeLocation;
  // A program of the same name elsewhere (another copy, a build) is not the installed product,
  // and "Terminate All" must not end it; where /proc hides the path, the name decides.
  for (platform::TProcess& process : platform::ListProcesses()) {
    if (process.Module != run_.AppInfo.ExeOfPath) continue;
    // A match needs the same module name and either no known file or exactly the installed file.
    if (!process.FileName.empty() && process.FileName != location) continue;
    keptProcess_ = std::move(process);
    return true;
  }
  return false;
}

void TUninstaller::GoToPage(int page) {
  // Page 0 means stay on the current page; NextPage returns it when nothing should change.
  if (page == 0) return;
  // Removal never starts while the product runs: a request for page 3 fills the list with the
  // product and shows page 2 instead.
  if (page == 3 && IsAppRunning()) {
    Process_Names->clear();
    const std::string& exe = run_.AppInfo.ExeLocation;
    // The list shows the file name only: a location of /opt/app/prog gives prog.
    auto* item = new QListWidgetItem(QIcon(":/uninstaller/OrvelSync.svg"), QString::fromStdString(exe.substr(exe.rfind('/') + 1)));
    Process_Names->addItem(item);
    GoToPage(2);
    return;
  }
  // Page 1 shows the run's choice again; page 3 copies the checkbox back into AppInfo before the
  // timer starts the steps.
  if (page == 1) Option_RemoveProgramData->setChecked(run_.AppInfo.RemoveProgramData);
  if (page == 3) {
    run_.AppInfo.RemoveProgramData = Option_RemoveProgramData->isChecked();
    UninstallTick->start();
  }

  // Updates stay off while pages are hidden and swapped, so no half-changed frame is painted.
  setUpdatesEnabled(false);
  QWidget* oldPage = nullptr;
  QWidget* newPage = nullptr;
  for (QWidget* child : Panels_Container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const int tag = child->property("tag").toInt();
    // The page being left stays visible so the slide can cover it. When the same page is asked for
    // again, it is not treated as the old page but slides in anew. Every other page is hidden.
    if (tag == run_.CurrentPage && run_.CurrentPage != page) oldPage = child;
    else if (tag == page) newPage = child;
    else child->hide();
  }
  run_.CurrentPage = page;
  // The language button belongs to page 1 only; Next is hidden on page 3, where the timer moves on
  // by itself.
  FXButton2->setVisible(page == 1);
  Navigation_Next->setVisible(page != 3);
  // Pages 4 and 5 end with Close, page 1 starts the removal with Uninstall, and page 2 keeps Next.
  const char* key = (page == 4 || page == 5) ? "btn_close" : page == 1 ? "btn_uninstall" : "btn_next";
  Navigation_Next->setText(QString::fromStdString(AppString(key, "mainui")));
  AnimatePage(newPage, oldPage);
  setUpdatesEnabled(true);
}

// A slide still moving is stopped and finished at once, so its old page is hidden and its page is
// set in place before the next slide begins. The new page starts one width to the right (x = 461)
// and moves to 0.
void TUninstaller::AnimatePage(QWidget* newPage, QWidget* oldPage) {
  if (!newPage) return;
  if (PanelAnimate->state() == QAbstractAnimation::Running) {
    PanelAnimate->stop();
    PanelAnimateFinish();
  }
  newPage->raise();
  newPage->layout()->setContentsMargins(5, 5, 5, 5);
  const QRect area = Panels_Container->rect();
  newPage->setGeometry(area.width(), 0, area.width(), area.height());
  newPage->show();
  animatedOldPage_ = oldPage;
  PanelAnimate->setTargetObject(newPage);
  PanelAnimate->setStartValue(newPage->pos());
  PanelAnimate->setEndValue(QPoint(0, 0));
  PanelAnimate->start();
}

void TUninstaller::PanelAnimateStart() { Navigation_Next->setEnabled(false); }

// Also called from AnimatePage when a slide is cut short; the page gets the full area wherever the
// animation stopped.
void TUninstaller::PanelAnimateFinish() {
  Navigation_Next->setEnabled(true);
  if (auto* page = qobject_cast<QWidget*>(PanelAnimate->targetObject())) page->setGeometry(Panels_Container->rect());
  if (animatedOldPage_) animatedOldPage_->hide();
  animatedOldPage_ = nullptr;
}

// Page 1 goes straight to 3, and GoToPage redirects to 2 when the product runs. From 2, 0 keeps
// the page while the product still runs. On 4 and 5 the run is finished and 0 is returned. Page 3
// has no Next button.
int TUninstaller::NextPage(int page) {
  switch (page) {
    case 1: return 3;
    case 2: return IsAppRunning() ? 0 : 3;
    case 4:
    case 5:
      run_.CloseAfterFinish = true;
      run_.FinishIfAutoClose();
      return 0;
    default: return page + 1;
  }
}

void TUninstaller::NavClicker() {
  // Only the button tagged 2 navigates; FXButton2, tagged 1, is a menu button.
  if (sender() && sender()->property("tag").toInt() == 2) GoToPage(NextPage(run_.CurrentPage));
}

// Ends the process found by the last IsAppRunning; pressing Next afterwards checks again.
void TUninstaller::Navigation_TerminateClick() { platform::KillProcess(keptProcess_); }

// Traced for a run with no error: tick 1 shows 0 %, marks step 1 and runs it; ticks 2 and 3 show
// 33 % and 67 % and run steps 2 and 3; tick 4 shows 100 %, raises the step to 4 and calls
// EndUninstall. Waiting for the product happens only before step 1.
void TUninstaller::UninstallTickTimer() {
  if (run_.UninstallStep == 0 && IsAppRunning()) {
    FXTextBox2->setText(QString::fromStdString(AppString("installing_waitingforexit", "mainui")));
    return;
  }
  FXTextBox2->setText(QString::fromStdString(AppString("installing_title", "mainui")));
  // 1 / 3.0 * 100 = 33.3 rounds to 33, and 2 / 3.0 * 100 = 66.7 rounds to 67.
  Uninstall_Progress->setValue(static_cast<int>(std::lround(run_.UninstallStep / 3.0 * 100)));
  run_.UninstallStep += 1;
  // The step now running stands out.
  for (int step = 1; step <= 3; ++step)
    if (auto* label = findChild<QLabel*>(QString("Label2%1").arg(step)))
      label->setStyleSheet(step == run_.UninstallStep ? QString("color: %1; font-weight: bold;").arg(AccentColor().name())
                                                      : QString());
  // An error in step 2 ends the removal on the next tick, which shows the error page.
  if (run_.UninstallStep > 3 || run_.Flags.ErrorFlag) EndUninstall();
  // Shown before the step: root's part of an installation for all users waits for the password
  // prompt and the elevated run.
  if (isVisible()) repaint();
  try {
    run_.DoUninstallStep(run_.UninstallStep);
  } catch (const std::exception& error) {
    // An error of step 1 is shown; the following ticks go on with steps 2 and 3.
    run_.ShowMessageDialog(AppString("error", "DIALOGS"), error.what());
  }
}

// Shows the error page when ErrorFlag is set, else the success page; with auto-close the window
// then closes, and closeEvent finishes the run.
void TUninstaller::EndUninstall() {
  UninstallTick->stop();
  if (isVisible()) GoToPage(run_.Flags.ErrorFlag ? 5 : 4);
  if (run_.CloseAfterFinish) close();
}

// Lists languages_ in order, each by its native name or else its English name, with the current
// one checked; without a language manager, English counts as current.
void TUninstaller::PickLangBeforePopup() {
  PickLang->clear();
  const TLanguageManagerClass* manager = AppLanguageManager();
  const TLanguageISO639 current = manager ? manager->GetLanguage() : TLanguageISO639::ISO_en;
  for (std::size_t i = 0; i < languages_.size(); ++i) {
    const TLanguageISO639 language = languages_[i];
    const TLanguageTableRow& row = LanguageRow(language);
    const std::string_view name = row.NativeName.empty() ? row.EnglishName : row.NativeName;
    QAction* item = PickLang->addAction(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    item->setData(static_cast<int>(i));
    item->setCheckable(true);
    item->setChecked(language == current);
    connect(item, &QAction::triggered, this, [this, language] { ChooseLanguage(language); });
  }
}

void TUninstaller::ChooseLanguage(TLanguageISO639 language) {
  // The language changes by a restart: the program starts again with -language and the run's
  // options, and this process ends with 4 without returning.
  run_.RestartProgram({"-language", LanguageCode(language)}, false);
}

void TUninstaller::closeEvent(QCloseEvent* event) {
  closing_ = true;
  // Finishes the run only once: FinishUninstaller sets Finishing, so a close it causes through
  // CloseWindow does not finish again. A run finished from here sees the window still visible and
  // returns, so the process is not ended inside this handler.
  if (!run_.Finishing) run_.FinishUninstaller();
  event->accept();
}

}  // namespace orvel
