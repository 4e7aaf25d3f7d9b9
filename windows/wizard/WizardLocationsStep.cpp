/*
 * Shows the locations of the rule being built, in a TLocationList bound to the dialog's rule that
 * edits it in place. A stack swaps between that list and a panel pointing at the Add button, and
 * RefreshLocationList chooses between them from the rule's location count. The Add button is only
 * exposed here; the wizard connects it to its own location dialog and refreshes the page
 * afterwards.
 */
#include "windows/wizard/WizardLocationsStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/model/SyncItem.h"
#include "toolkit/FXButton.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXPanel.h"
#include "windows/common/UIUtilities.h"
#include "windows/ruleeditor/LocationList.h"

namespace orvel::windows {

using toolkit::FXButton;
using toolkit::FXButtonStyle;
using toolkit::Glyph;

TWizardLocationsStep::TWizardLocationsStep(TSyncItem& rule, QWidget* parent) : QWidget(parent), rule_(rule) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* top = new QHBoxLayout;
  auto* heading = new QLabel("Added Locations", this);
  heading->setProperty("orvelHeading", true);
  top->addWidget(heading, 1);
  add_ = new FXButton("Add location...", Glyph::NewFolder, FXButtonStyle::Accent, this);
  auto* help = new FXButton({}, Glyph::Help, FXButtonStyle::Normal, this);
  help->setToolTip("Help");
  // Help opens the locations help topic and changes nothing on the page.
  connect(help, &FXButton::clicked, this, [] { ShowHelp(THelpTopic::Locations); });
  top->addWidget(add_);
  top->addWidget(help);
  column->addLayout(top);

  area_ = new QStackedWidget(this);
  list_ = new TLocationList(TLocationList::TInfoStyle::Wizard, area_);
  // The list keeps the rule's address, so the rule must outlive the list.
  list_->SetRule(&rule_);
  emptyPanel_ = new toolkit::FXPanel(area_);
  auto* empty = new QVBoxLayout(emptyPanel_);
  empty->addStretch(1);
  auto* glyph = new toolkit::FXGlyphLabel(Glyph::Up, 32, emptyPanel_);
  empty->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* title = new QLabel("No locations have been added!", emptyPanel_);
  title->setProperty("orvelHeading", true);
  title->setAlignment(Qt::AlignCenter);
  empty->addWidget(title);
  auto* hint = new QLabel("Add one here!", emptyPanel_);
  hint->setAlignment(Qt::AlignCenter);
  empty->addWidget(hint);
  empty->addStretch(1);
  area_->addWidget(list_);
  area_->addWidget(emptyPanel_);
  column->addWidget(area_, 1);
  // A new rule has no locations, so the page starts on the empty panel.
  RefreshLocationList();
}

void TWizardLocationsStep::RefreshLocationList() {
  list_->Refresh();
  // The cast gives both branches of the conditional a common type; the list is refreshed first so
  // it is current whenever it is in front.
  area_->setCurrentWidget(rule_.LocationCount() == 0 ? emptyPanel_ : static_cast<QWidget*>(list_));
}

}  // namespace orvel::windows
