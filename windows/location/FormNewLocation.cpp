/*
 * Implements the add-location dialog. Three radio buttons choose a kind, and a stacked widget
 * shows the matching panel (local folder, FTP settings, network folder). Choose folder adds the
 * entered location to the rule passed to AddLocationToRule, which is reachable through rule_ only
 * while exec runs. ChooseClick adds the location, probes it in the background, takes it out again
 * on failure and keeps the message, which AddLocationToRule reports once the dialog has closed.
 * Browse for folder opens TFormLocationBrowser for the current kind and writes its choice back
 * into that kind's field.
 */
#include "windows/location/FormNewLocation.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "engine/location/LocationAccess.h"
#include "engine/model/SyncItem.h"
#include "engine/service/SyncService.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXPanel.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/UIUtilities.h"
#include "windows/location/BackgroundWork.h"
#include "windows/location/FormHeader.h"
#include "windows/location/FormLocationBrowser.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TFormNewLocation::TFormNewLocation(TSyncService& service, QWidget* parent) : QDialog(parent), service_(service) {
  setWindowTitle("Add a new location");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(634, 521);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 18);
  column->setSpacing(14);
  header_ = new TFormHeader(Glyph::Location, "Add new location",
                            "This wizard will help you add a location of your choosing", this);
  column->addWidget(header_);

  auto* kindRow = new QHBoxLayout;
  kindRow->setSpacing(24);
  auto* group = new QButtonGroup(this);
  const char* kindNames[] = {"Local Location", "FTP Location", "Network Location"};
  // Each button's id is its index, and buttons, panels and TFolderType values are all indexed by
  // the same int, so the order local, FTP, network must follow TFolderType's order.
  for (int kind = 0; kind < 3; ++kind) {
    kinds_[kind] = new QRadioButton(kindNames[kind], this);
    group->addButton(kinds_[kind], kind);
    kindRow->addWidget(kinds_[kind]);
  }
  kindRow->addStretch(1);
  kinds_[0]->setChecked(true);
  column->addLayout(kindRow);
  // Only a newly checked button reacts. When SetLocation checks a button itself, locationKind_
  // already equals its id and nothing happens, so the two never call each other in a loop.
  connect(group, &QButtonGroup::idToggled, this, [this](int kind, bool checked) {
    if (checked && kind != static_cast<int>(locationKind_)) SetLocation(static_cast<TFolderType>(kind));
  });

  panels_ = new QStackedWidget(this);
  // Panels are added in kind order; the local and network panels differ only in caption, hint and
  // the field they fill.
  panels_->addWidget(MakeLocalPanel(localPath_, "Local Folder Location", "eg. /home/anna/Documents/"));
  panels_->addWidget(MakeFtpPanel());
  panels_->addWidget(MakeLocalPanel(networkPath_, "Network Folder Location", "eg. /mnt/office-share/Projects/"));
  column->addWidget(panels_, 1);

  auto* busyRow = new QHBoxLayout;
  busyText_ = new QLabel("Connecting to the location...", this);
  busy_ = new QProgressBar(this);
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setFixedHeight(6);
  busy_->setProperty("orvelKind", "activityIndicator");
  busyRow->addWidget(busyText_);
  busyRow->addWidget(busy_, 1);
  column->addLayout(busyRow);
  busy_->hide();
  busyText_->hide();

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  choose_ = new FXButton("Choose folder", Glyph::CheckMark, FXButtonStyle::Accent, this);
  cancel_ = new FXButton("Cancel", Glyph::Clear, FXButtonStyle::Flat, this);
  choose_->setMinimumWidth(150);
  cancel_->setMinimumWidth(110);
  bottom->addWidget(choose_);
  bottom->addWidget(cancel_);
  column->addLayout(bottom);
  connect(choose_, &FXButton::clicked, this, &TFormNewLocation::ChooseClick);
  connect(cancel_, &FXButton::clicked, this, &QDialog::reject);

  // Sets the kind, the panel and the checked button together for the start.
  SetLocation(TFolderType::Directory);
  UpdateTheme(true);
}

// `edit` refers to the member to fill, so one builder serves both localPath_ and networkPath_.
// Every Browse button ends in BrowseClick, which uses locationKind_ to know which field to fill.
QWidget* TFormNewLocation::MakeLocalPanel(QLineEdit*& edit, const QString& caption, const QString& hint) {
  auto* panel = new toolkit::FXPanel(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(8);
  layout->addWidget(new QLabel(caption, panel));
  edit = new QLineEdit(panel);
  edit->setPlaceholderText(hint);
  layout->addWidget(edit);
  auto* browseRow = new QHBoxLayout;
  auto* browse = new FXButton("Browse for folder...", Glyph::OpenFolder, FXButtonStyle::Normal, panel);
  connect(browse, &FXButton::clicked, this, &TFormNewLocation::BrowseClick);
  browseRow->addWidget(browse);
  browseRow->addStretch(1);
  layout->addLayout(browseRow);
  layout->addStretch(1);
  return panel;
}

QWidget* TFormNewLocation::MakeFtpPanel() {
  auto* panel = new toolkit::FXPanel(this);
  auto* form = new QFormLayout(panel);
  form->setContentsMargins(18, 16, 18, 16);
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ftpHost_ = new QLineEdit(panel);
  ftpHost_->setPlaceholderText("eg. ftp.example.com");
  form->addRow("FTP Host name", ftpHost_);
  ftpPort_ = new QSpinBox(panel);
  // The range 1..65535 keeps the value inside std::uint16_t when it is cast for the connection; 21
  // is the default FTP port.
  ftpPort_->setRange(1, 65535);
  ftpPort_->setValue(21);
  ftpPort_->setToolTip("eg. 21");
  ftpPort_->setMinimumWidth(110);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(ftpPort_);
  portRow->addStretch(1);
  form->addRow("FTP Port", portRow);
  ftpUser_ = new QLineEdit(panel);
  ftpUser_->setPlaceholderText("eg. anna");
  form->addRow("Username", ftpUser_);
  ftpPassword_ = new QLineEdit(panel);
  ftpPassword_->setEchoMode(QLineEdit::Password);
  ftpPassword_->setPlaceholderText("eg. My-Secret-Password");
  passwordToggle_ = new FXButton({}, Glyph::RevealPassword, FXButtonStyle::Normal, panel);
  passwordToggle_->setToolTip("Hold to show the password");
  // Shown in clear only while the toggle is held down.
  connect(passwordToggle_, &FXButton::pressed, this, [this] { ftpPassword_->setEchoMode(QLineEdit::Normal); });
  connect(passwordToggle_, &FXButton::released, this, [this] { ftpPassword_->setEchoMode(QLineEdit::Password); });
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(ftpPassword_, 1);
  passwordRow->addWidget(passwordToggle_);
  form->addRow("Password", passwordRow);
  ftpPath_ = new QLineEdit(panel);
  ftpPath_->setPlaceholderText("eg. /documents/movies/my folder/");
  form->addRow("Local Server Location", ftpPath_);
  auto* browse = new FXButton("Browse for folder...", Glyph::OpenFolder, FXButtonStyle::Normal, panel);
  connect(browse, &FXButton::clicked, this, &TFormNewLocation::BrowseClick);
  auto* browseRow = new QHBoxLayout;
  browseRow->addWidget(browse);
  browseRow->addStretch(1);
  form->addRow(QString(), browseRow);
  return panel;
}

// Indexes the buttons by the TFolderType value, as SetLocation does.
QRadioButton* TFormNewLocation::KindButton(TFolderType kind) const { return kinds_[static_cast<int>(kind)]; }

void TFormNewLocation::SetLocation(TFolderType location) {
  locationKind_ = location;
  panels_->setCurrentIndex(static_cast<int>(location));
  // setChecked is skipped when the button is already checked; otherwise it fires idToggled, which
  // finds locationKind_ already set and stops.
  if (!kinds_[static_cast<int>(location)]->isChecked()) kinds_[static_cast<int>(location)]->setChecked(true);
}

void TFormNewLocation::UpdateTheme(bool) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  if (!theme) return;
  theme->ApplyTheme(this);
  header_->UpdateTheme();
  ApplyFormTheme(this);
}

bool TFormNewLocation::AddLocationToRule(TSyncItem& rule) {
  // rule_ points to the caller's rule only during exec. probeError_ is cleared so an error from an
  // earlier call is not reported again.
  rule_ = &rule;
  probeError_.clear();
  const int result = exec();
  rule_ = nullptr;
  if (result != QDialog::Accepted) return false;
  // A failed probe is reported only after exec has returned; by then ChooseClick has already
  // removed the location.
  if (!probeError_.isEmpty())
    ErrorDialog("Unable to add location",
                "We were unable to connect to the location. Error: \"" + probeError_ + "\"");
  return true;
}

void TFormNewLocation::ProbeLocation(TSyncFolder& location, TSyncService& service, const TSyncItem& rule) {
  // The steps run in order: PrepareLocation, the access check, InitiateSync, FinaliseUpdate.
  // FinaliseUpdate also runs when any earlier step throws, and the original exception is rethrown
  // unchanged so the caller gets its message.
  try {
    TLocationAccess::PrepareLocation(location, service);
    if (!TLocationAccess::Accessibile(location)) throw std::runtime_error("The location can not be accesed.");
    TLocationAccess::InitiateSync(location, service, rule.ExeptFileNames, rule.ExeptFolderNames);
    TLocationAccess::FinaliseUpdate(location);
  } catch (...) {
    TLocationAccess::FinaliseUpdate(location);
    throw;
  }
}

void TFormNewLocation::ChooseClick() {
  if (!rule_) {  // shown on its own (pictures): nothing to add to
    accept();
    return;
  }
  TSyncItem& rule = *rule_;
  // AddLocation returns the new entry's index in rule.Locations; each kind passes its own fields,
  // and FTP passes all five of its settings.
  int index = -1;
  switch (locationKind_) {
    case TFolderType::Directory:
      index = rule.AddLocation(localPath_->text().toStdString(), TFolderType::Directory,
                               {TLocationMakeOption::CreateItems});
      break;
    case TFolderType::FTP:
      index = rule.AddLocation(ftpUser_->text().toStdString(), ftpPassword_->text().toStdString(),
                               ftpHost_->text().toStdString(), ftpPath_->text().toStdString(),
                               static_cast<std::uint16_t>(ftpPort_->value()), {TLocationMakeOption::CreateItems});
      break;
    case TFolderType::Network:
      index = rule.AddLocation(networkPath_->text().toStdString(), TFolderType::Network,
                               {TLocationMakeOption::CreateItems});
      break;
  }
  // A reference into rule.Locations; it stays usable because nothing is added to or removed from
  // the rule until the probe is over.
  TSyncFolder& location = rule.Locations[static_cast<std::size_t>(index)];
  busyText_->show();
  try {
    // The probe runs through RunInBackground with busy_ as its indicator. A failure removes
    // exactly the location added above, by its index, and keeps the message.
    RunInBackground(this, busy_, [&] { ProbeLocation(location, service_, rule); });
  } catch (const std::exception& error) {
    rule.DeleteLocation(index);
    probeError_ = QString::fromStdString(error.what());
  }
  busyText_->hide();
  // The dialog is accepted whatever the probe's outcome; AddLocationToRule tells the two outcomes
  // apart by probeError_.
  accept();
}

void TFormNewLocation::BrowseClick() {
  // The browser is a local modal dialog, so its FTP connection lives only for this call.
  TFormLocationBrowser browser(this);
  browser.BrowseMode = locationKind_;
  if (locationKind_ == TFolderType::FTP) {
    // FTP browsing starts at the server root. The connection is made before the browser opens, so
    // an unreachable server gives an error box and no browser.
    browser.HomeLocation = "/";
    try {
      const std::string user = ftpUser_->text().toStdString(), password = ftpPassword_->text().toStdString(),
                        host = ftpHost_->text().toStdString();
      const auto port = static_cast<std::uint16_t>(ftpPort_->value());
      busyText_->show();
      RunInBackground(this, busy_, [&] { browser.ConnectFTP(user, password, host, port); });
      busyText_->hide();
    } catch (const std::exception& error) {
      busyText_->hide();
      ErrorDialog("Unable to connect", "We were unable to connect to the FTP server. Error: \"" +
                                           QString::fromStdString(error.what()) + "\"");
      return;
    }
  } else {
    // Local browsing starts on the computer view, network browsing on the network view.
    browser.HomeLocation = locationKind_ == TFolderType::Network ? TFormLocationBrowser::NetworkView
                                                                  : TFormLocationBrowser::ComputerView;
  }
  // An empty SelectedLocation after exec means the browser was closed without "Choose this
  // directory", and the field is left as it was.
  browser.SelectedLocation.clear();
  browser.exec();
  if (browser.SelectedLocation.isEmpty()) return;
  // The choice goes into the field of the kind the browser was opened for.
  switch (locationKind_) {
    case TFolderType::Directory: localPath_->setText(browser.SelectedLocation); break;
    case TFolderType::FTP: ftpPath_->setText(browser.SelectedLocation); break;
    case TFolderType::Network: networkPath_->setText(browser.SelectedLocation); break;
  }
}

}  // namespace orvel::windows
