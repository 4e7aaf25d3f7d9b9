// The Settings and About pages of the Sync Center and its stored window state (form.ini).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "toolkit/FXApplication.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "update/UpdateService.h"
#include "update/UpdateTexts.h"
#include "update/UpdateWorker.h"
#include "util/Ini.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"
#include "windows/synccenter/Autostart.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/RuleDialogs.h"
#include "windows/synccenter/SyncCenterLink.h"
#include "windows/synccenter/SyncCenterTexts.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

namespace {

// Upper bound for both hash-size sliders; the slider's top position maps back to exactly this
// value.
constexpr std::int64_t kHashMax = 10737418240;  // 10 GiB
// Bytes per slider position, so 0 to 10 GiB spans 100 positions. 100 × step is 10737418300, which
// is 60 bytes above the cap, so HashFromSlider clamps.
constexpr std::int64_t kHashStep = 107374183;
constexpr const char* kWebSite = "https://velmorsoftware.com/";
constexpr const char* kLinkHost = "https://go.velmorsoftware.com";

// Builds a bold section title in the theme's window font; the 10-pixel top margin separates it
// from the panel above.
QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = toolkit::ThemeManager().WindowFont(4);
  font.setBold(true);
  label->setFont(font);
  label->setContentsMargins(0, 10, 0, 0);
  return label;
}

// Converts a slider position to bytes: 10 gives 1073741830, and 100 gives kHashMax rather than
// 10737418300.
std::int64_t HashFromSlider(int position) { return std::min(kHashMax, static_cast<std::int64_t>(position) * kHashStep); }
// Converts bytes to the nearest slider position, rounding half up by adding half a step: 1 GiB
// (1073741824) gives (1073741824 + 53687091) / 107374183 = 10, and kHashMax gives 100. The result
// is clamped to 0..kHashMax/kHashStep + 1, that is 0..100, so negative or oversized values stay on
// the track.
int SliderFromHash(std::int64_t bytes) {
  return static_cast<int>(std::clamp<std::int64_t>((bytes + kHashStep / 2) / kHashStep, 0, kHashMax / kHashStep + 1));
}

}  // namespace

// Maps a link number to its address: 1 to 5 are the social buttons of the About page, 100 is the
// support button, and any other number gives an empty string.
QString TFormHome::LinkAddress(int number) {
  switch (number) {
    case 1:
      return QString(kLinkHost) + "/youtube";
    case 2:
      return kWebSite;
    case 3:
      return QString(kLinkHost) + "/twitter";
    case 4:
      return QString(kLinkHost) + "/email";
    case 5:
      return QString(kLinkHost) + "/github";
    case 100:
      return QString(kLinkHost) + "/donate";
    default:
      return {};
  }
}

// Builds the scrollable Settings page. Each section is a heading plus a panel holding a
// three-column grid; sliders fill slots 0 to 3 of sliders_ and sliderHints_, and check boxes span
// all columns. The handlers connected here push each change to the sync service, the theme manager
// or the startup shortcut. They are muted while loadingOptions_ is set, and LoadOptions is what
// fills the controls.
QWidget* TFormHome::BuildSettingsPage() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 12, 12);
  layout->setSpacing(8);
  // Captured by pointer in the handlers below, so the link's service must outlive this form.
  TSyncService* service = &link_.Service();

  // One slider row: label, slider, the value's hint text at the right; the hint also follows the
  // handle while it is dragged.
  auto sliderRow = [this](QWidget* panel, QGridLayout* grid, int which, const QString& label, int minimum, int maximum,
                          int step) {
    // rowCount gives the next free row, so rows stack in the order the lambda is called.
    const int row = grid->rowCount();
    auto* caption = new QLabel(label, panel);
    caption->setMinimumWidth(220);
    grid->addWidget(caption, row, 0);
    auto* slider = new QSlider(Qt::Horizontal, panel);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(step);
    slider->setPageStep(step * 10);
    auto* hint = new QLabel(panel);
    hint->setMinimumWidth(150);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(slider, row, 1);
    grid->addWidget(hint, row, 2);
    // The which index ties a row to its handler and to LoadOptions: 0 is local hash, 1 server
    // hash, 2 log count, 3 sync interval.
    sliders_[which] = slider;
    sliderHints_[which] = hint;
  };
  auto section = [content, layout](const QString& heading) {
    layout->addWidget(Heading(heading, content));
    auto* panel = new toolkit::FXPanel(content);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 14, 20, 14);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    // Only the middle column stretches, so sliders take the spare width while captions and hints
    // keep their minimum widths.
    grid->setColumnStretch(1, 1);
    layout->addWidget(panel);
    return std::pair{panel, grid};
  };
  auto checkBox = [](QWidget* panel, QGridLayout* grid, const QString& text) {
    auto* box = new QCheckBox(text, panel);
    // Spans all three columns so the text is not squeezed into the caption column.
    grid->addWidget(box, grid->rowCount(), 0, 1, 3);
    return box;
  };

  {
    auto [panel, grid] = section("File Hashing");
    // The range 0..SliderFromHash(kHashMax) is 0..100, one position per hundredth of the cap.
    sliderRow(panel, grid, 0, "Maximum Local Hash", 0, SliderFromHash(kHashMax), 1);
    sliderRow(panel, grid, 1, "Maximum Server Hash", 0, SliderFromHash(kHashMax), 1);
  }
  {
    auto [panel, grid] = section("Logging");
    // Log counts step by 4 and page by 40; LoadOptions caps the stored value at 2048 to fit this
    // range.
    sliderRow(panel, grid, 2, "Maximum log count", 0, 2048, 4);
    hashLogs_ = checkBox(panel, grid, "Show file hash logs");
  }
  {
    auto [panel, grid] = section("Sync");
    // Values are milliseconds, so the range runs from one second to five minutes.
    sliderRow(panel, grid, 3, "Sync interval (miliseconds)", 1000, 300000, 1000);
    disableDeletion_ = checkBox(panel, grid, "Disable file deletion");
  }
  {
    auto [panel, grid] = section("File Input-Output");
    recycle_ = checkBox(panel, grid, "Recycle local files instead of deleting them");
  }
  {
    auto [panel, grid] = section("Notifications");
    successNotify_ = checkBox(panel, grid, "Successfull sync notifications");
    failNotify_ = checkBox(panel, grid, "Failed sync notifications");
    confirmNotify_ = checkBox(panel, grid, "Confirmation notifications");
  }
  {
    auto [panel, grid] = section("Application");
    auto* themeCaption = new QLabel("Theme", panel);
    themeCaption->setMinimumWidth(220);
    // The theme row is placed at row 0 explicitly; the check boxes added after it use rowCount and
    // land in rows 1 and 2.
    grid->addWidget(themeCaption, 0, 0);
    themeSelector_ = new QComboBox(panel);
    // The item index is cast straight to FXDarkSetting here and cast back in LoadOptions, so the
    // order of these items must follow that enum.
    themeSelector_->addItems({"System", "Light", "Dark"});
    themeSelector_->setMinimumWidth(160);
    grid->addWidget(themeSelector_, 0, 1, Qt::AlignLeft);
    startAtLogon_ = checkBox(panel, grid, "Start service at Logon");
    checkUpdate_ = checkBox(panel, grid, "Check for updates at startup");
  }
  layout->addStretch();

  // Every change goes straight to its owner.
  auto hints = [this](int which, int value) {
    QString text;
    if (which == 0 || which == 1)
      text = HashHintText(HashFromSlider(value));
    else if (which == 2)
      text = QString::number(value);
    else
      text = IntervalHintText(value);
    sliderHints_[which]->setText(text);
    if (sliders_[which]->isSliderDown()) QToolTip::showText(QCursor::pos(), text, sliders_[which]);
  };
  for (int which = 0; which < 4; ++which) {
    // The hint updates even while loading; only the write to the service is skipped then.
    connect(sliders_[which], &QSlider::valueChanged, this, [this, which, hints, service](int value) {
      hints(which, value);
      if (loadingOptions_) return;
      switch (which) {
        case 0:
          service->SetMaxHashSize(HashFromSlider(value));
          break;
        case 1:
          service->SetMaxServerHashSize(HashFromSlider(value));
          break;
        case 2:
          service->SetMaxLogSize(value);
          break;
        default:
          service->SetMilisecondSync(value);
          break;
      }
    });
  }
  // Connects a check box so that a user toggle calls write, while programmatic changes made during
  // LoadOptions are ignored.
  auto bind = [this](QCheckBox* box, auto write) {
    connect(box, &QCheckBox::toggled, this, [this, write](bool checked) {
      if (!loadingOptions_) write(checked);
    });
  };
  bind(disableDeletion_, [service](bool on) { service->SetDisableDeletion(on); });
  bind(recycle_, [service](bool on) { service->SetDeleteMode(on ? TDeleteMode::Recycle : TDeleteMode::Erase); });
  bind(successNotify_, [service](bool on) { service->SetSuccessNotifications(on); });
  bind(failNotify_, [service](bool on) { service->SetFailNotifications(on); });
  bind(confirmNotify_, [service](bool on) { service->SetConfirmNotifications(on); });
  bind(hashLogs_, [service](bool on) { service->SetLogsHash(on); });
  // The startup-update flag is reached through a pointer that may be null; in that case the toggle
  // has no effect, and LoadOptions hides the box.
  bind(checkUpdate_, [](bool on) {
    if (RuleDialogs().CheckUpdateAtStartup) *RuleDialogs().CheckUpdateAtStartup = on;
  });
  // Changing the startup shortcut can throw; the error is reported to the user instead of escaping
  // the handler.
  bind(startAtLogon_, [](bool on) {
    try {
      SetStartAtLogon(on, QCoreApplication::applicationFilePath().toStdString());
    } catch (const std::exception& error) {
      toolkit::FXApplication::ReportError(QString::fromUtf8(error.what()));
    }
  });
  connect(themeSelector_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 means no item is current, which has no matching setting.
    if (loadingOptions_ || index < 0) return;
    toolkit::ThemeManager().SetDarkThemeMode(static_cast<toolkit::FXDarkSetting>(index));
  });
  return ScrollPage(content);
}

// Copies the current settings into the controls with loadingOptions_ set. The change signals this
// raises refresh the hints but write nothing back. The flag must be cleared at the end, or every
// later edit would be dropped.
void TFormHome::LoadOptions() {
  TSyncService& service = link_.Service();
  loadingOptions_ = true;
  sliders_[0]->setValue(SliderFromHash(service.MaxHashSize()));
  sliders_[1]->setValue(SliderFromHash(service.MaxServerHashSize()));
  // Clamped to the slider's top of 2048 before narrowing to int.
  sliders_[2]->setValue(static_cast<int>(std::min<std::int64_t>(service.MaxLogSize(), 2048)));
  sliders_[3]->setValue(service.MilisecondSync());
  // The hints show the values as they are, not as the slider rounds them.
  sliderHints_[0]->setText(HashHintText(service.MaxHashSize()));
  sliderHints_[1]->setText(HashHintText(service.MaxServerHashSize()));
  sliderHints_[2]->setText(QString::number(service.MaxLogSize()));
  sliderHints_[3]->setText(IntervalHintText(service.MilisecondSync()));
  recycle_->setChecked(service.DeleteMode() == TDeleteMode::Recycle);
  disableDeletion_->setChecked(service.DisableDeletion());
  successNotify_->setChecked(service.SuccessNotifications());
  failNotify_->setChecked(service.FailNotifications());
  confirmNotify_->setChecked(service.ConfirmNotifications());
  hashLogs_->setChecked(service.LogsHash());
  themeSelector_->setCurrentIndex(static_cast<int>(toolkit::ThemeManager().DarkThemeMode()));
  // Reflects whether the startup shortcut exists, not a stored setting.
  startAtLogon_->setChecked(StartupShortcutExists());
  checkUpdate_->setVisible(RuleDialogs().CheckUpdateAtStartup != nullptr);
  // The pointer check makes a null flag read as unchecked.
  checkUpdate_->setChecked(RuleDialogs().CheckUpdateAtStartup && *RuleDialogs().CheckUpdateAtStartup);
  // versionLabel_ is created by BuildAboutPage, so the About page must be built before this runs.
  versionLabel_->setText("Version " + QString::fromStdString(ApplicationVersion.ToString()));
  loadingOptions_ = false;
}

// Builds the About page: a title, then a panel with the application icon, maker, version label and
// notice, then the update button, one button per social link and the support button. Each link
// button's tooltip and click use the same LinkAddress number.
QWidget* TFormHome::BuildAboutPage() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 12, 12);
  layout->setSpacing(8);
  auto* title = new QLabel("Velmors Sync Center", content);
  QFont titleFont = toolkit::ThemeManager().WindowFont(10);
  titleFont.setBold(true);
  title->setFont(titleFont);
  layout->addWidget(title);

  auto* panel = new toolkit::FXPanel(content);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(20, 18, 20, 18);
  row->setSpacing(20);
  auto* icon = new QLabel(panel);
  icon->setPixmap(TFormStore::ApplicationIcon().pixmap(96, 96));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* maker = new QLabel("Velmor Software", panel);
  QFont makerFont = toolkit::ThemeManager().WindowFont(6);
  makerFont.setBold(true);
  maker->setFont(makerFont);
  // Left empty here; LoadOptions fills it in.
  versionLabel_ = new QLabel(panel);
  auto* notice = new QLabel("Keeps your folders identical on this computer, network shares and FTP servers. "
                            "Free to use; support keeps it going.",
                            panel);
  notice->setWordWrap(true);
  texts->addStretch();
  texts->addWidget(maker);
  texts->addWidget(versionLabel_);
  texts->addWidget(notice);
  texts->addStretch();
  row->addLayout(texts, 1);
  layout->addWidget(panel);

  layout->addWidget(Heading("Update check", content));
  updateButton_ = new FXButton("Check for updates", Glyph::UpdateRestore, FXButtonStyle::Normal, content);
  layout->addWidget(updateButton_, 0, Qt::AlignLeft);
  connect(updateButton_, &QAbstractButton::clicked, this, &TFormHome::CheckForUpdatesClick);

  layout->addWidget(Heading("Socials", content));
  auto* socials = new QHBoxLayout;
  socials->setSpacing(8);
  for (const auto& [caption, glyph, number] :
       {std::tuple{"YouTube", Glyph::Globe, 1}, std::tuple{"Website", Glyph::Globe, 2},
        std::tuple{"Twitter / X", Glyph::Globe, 3}, std::tuple{"Email", Glyph::Globe, 4},
        std::tuple{"GitHub", Glyph::Globe, 5}}) {
    auto* button = new FXButton(caption, glyph, FXButtonStyle::Normal, content);
    button->setToolTip(LinkAddress(number));
    // The init-capture copies the loop's number into the lambda, because the structured binding
    // goes out of scope when the loop moves on.
    connect(button, &QAbstractButton::clicked, this, [number = number] { QDesktopServices::openUrl(QUrl(LinkAddress(number))); });
    socials->addWidget(button);
  }
  socials->addStretch();
  layout->addLayout(socials);

  layout->addWidget(Heading("Support", content));
  auto* coffee = new FXButton("Buy me a coffe :)", std::nullopt, FXButtonStyle::Accent, content);
  coffee->setToolTip(LinkAddress(100));
  connect(coffee, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(LinkAddress(100))); });
  layout->addWidget(coffee, 0, Qt::AlignLeft);
  layout->addStretch();

  return ScrollPage(content);
}

// Starts a background update check unless a sync is running or a check is already under way. The
// worker is made on first use and then kept, while each click replaces checker_ with a fresh
// checker. The button stays disabled and reads "Checking..." until UpdateCheckDone runs.
void TFormHome::CheckForUpdatesClick() {
  if (Syncing()) {
    ButtonDialog(QString::fromUtf8(CannotCheckTitle.data(), CannotCheckTitle.size()),
                 QString::fromUtf8(CannotCheckText.data(), CannotCheckText.size()), {FXStandardButton::Ok}, this);
    return;
  }
  if (updateWorker_ && updateWorker_->Busy()) return;
  if (!updateWorker_) updateWorker_ = std::make_unique<TUpdateWorker>();
  checker_ = CreateUpdateChecker();
  updateButton_->setEnabled(false);
  updateButton_->setText("Checking...");
  // The worker is destroyed before the window's parts, waiting for this handler first.
  updateWorker_->StartCheck(*checker_, [this](const std::string& failure) {
    // The finish callback runs on the worker's thread, so it posts UpdateCheckDone to this
    // object's thread through a queued call, where widgets may be touched.
    QMetaObject::invokeMethod(this, [this, failure] { UpdateCheckDone(failure); }, Qt::QueuedConnection);
  });
}

// Restores the button, then reports from checker_. If a newer version exists, it asks whether to
// download it and, on Yes, passes its address and SHA-256 to the DownloadUpdate hook when one is
// set. Otherwise it says the program is up to date. The failure text is not read.
void TFormHome::UpdateCheckDone(const std::string&) {
  updateButton_->setEnabled(true);
  updateButton_->setText("Check for updates");
  // Nothing to report when no checker exists.
  if (!checker_) return;
  if (checker_->NewerVersionAvailable()) {
    const std::string text = NewVersionText(checker_->ServerVersion());
    if (ButtonDialog(QString::fromUtf8(NewVersionTitle.data(), NewVersionTitle.size()), QString::fromStdString(text),
                     {FXStandardButton::Yes, FXStandardButton::No}, this) == FXModalResult::Yes &&
        RuleDialogs().DownloadUpdate)
      RuleDialogs().DownloadUpdate(checker_->UpdateUrl(), checker_->Sha256());
    return;
  }
  ButtonDialog(QString::fromUtf8(UpToDateTitle.data(), UpToDateTitle.size()),
               QString::fromStdString(UpToDateText(checker_->ServerVersion())), {FXStandardButton::Ok}, this);
}

// Pages are numbered from 1 and the stacked widget from 0, so page 3 is widget 2. Numbers outside
// 1..6, or a page that is not a scroll area, give null.
QScrollArea* TFormHome::PageScroll(int page) const {
  return page >= 1 && page <= 6 ? qobject_cast<QScrollArea*>(pages_->widget(page - 1)) : nullptr;
}

// Bounds-checked accessors for the four slider slots; an out-of-range index gives null.
QSlider* TFormHome::Slider(int which) const { return which >= 0 && which < 4 ? sliders_[which] : nullptr; }
QLabel* TFormHome::SliderHint(int which) const { return which >= 0 && which < 4 ? sliderHints_[which] : nullptr; }

// Restores size, position and theme from form.ini in the service's local folder. For a normal
// saved state (0), it starts from the design size, moves to the stored Left/Top and resizes to the
// stored size, never below the minimum size. Missing keys fall back to the current position and
// the design size. Minimized or maximized states get the design size only.
void TFormHome::LoadWindowState() {
  const TIniFile ini(link_.Service().LocalFolder() + "form.ini");
  if (ini.ReadInteger("Form Position", "WindowState", 0) == 0) {
    resize(kDesignWidth, kDesignHeight);
    const QPoint position = pos();
    move(ini.ReadInteger("Form Position", "Left", position.x()), ini.ReadInteger("Form Position", "Top", position.y()));
    resize(std::max(minimumWidth(), ini.ReadInteger("Form Position", "Width", width())),
           std::max(minimumHeight(), ini.ReadInteger("Form Position", "Height", height())));
  } else {
    resize(kDesignWidth, kDesignHeight);
  }
  const int theme = ini.ReadInteger("Form Settings", "Theme", 0);
  // Theme values outside 0..2 fall back to 0.
  toolkit::ThemeManager().SetDarkThemeMode(static_cast<toolkit::FXDarkSetting>(theme >= 0 && theme <= 2 ? theme : 0));
}

void TFormHome::SaveWindowState() {
  try {
    TIniFile ini(link_.Service().LocalFolder() + "form.ini");
    // State 1 is minimized, 2 maximized and 0 normal, matching the check in LoadWindowState.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    const QRect bounds(pos(), size());
    ini.WriteInteger("Form Position", "WindowState", state);
    ini.WriteInteger("Form Position", "Left", bounds.x());
    ini.WriteInteger("Form Position", "Top", bounds.y());
    ini.WriteInteger("Form Position", "Width", bounds.width());
    ini.WriteInteger("Form Position", "Height", bounds.height());
    ini.WriteInteger("Form Settings", "Theme", static_cast<int>(toolkit::ThemeManager().DarkThemeMode()));
    ini.UpdateFile();
  } catch (const std::exception& error) {
    // Closing goes on; the next window opens at its designed place.
    qWarning("form.ini not written: %s", error.what());
  }
}

}  // namespace orvel::windows
