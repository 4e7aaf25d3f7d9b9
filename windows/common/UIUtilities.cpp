/*
 * Thin wrappers that fix the icon, buttons and parent for the toolkit's message and input boxes,
 * plus the list-box colour and the help texts. The Show and Ask wrappers run a modal dialog and
 * return its answer. The Create wrappers build the same dialogs unshown and hand ownership to the
 * caller. ShowHelp feeds HelpTitle and HelpText into ButtonDialog with a single OK button.
 */
#include "windows/common/UIUtilities.h"

#include "toolkit/ColorSets.h"
#include "toolkit/FXInputBox.h"

namespace orvel::windows {

using toolkit::FXMessageBox;
using toolkit::FXMessageIcon;

void ErrorDialog(const QString& title, const QString& text) {
  // The result of Show is dropped, since OK is the only answer.
  FXMessageBox::Show(nullptr, FXMessageIcon::Error, title, text, {FXStandardButton::Ok});
}

int ButtonDialog(const QString& title, const QString& text, const QList<FXStandardButton>& buttons, QWidget* parent) {
  return FXMessageBox::Show(parent, FXMessageIcon::None, title, text, buttons);
}

bool InputDialog(const QString& title, const QString& text, QString& value, QWidget* parent) {
  // An empty answer means the box was not confirmed. In that case the caller's value is never
  // written, so it keeps its starting text.
  const auto answer = toolkit::FXInputBox::Ask(parent, title, text, value);
  if (!answer) return false;
  value = *answer;
  return true;
}

std::unique_ptr<toolkit::FXMessageDialog> CreateErrorDialog(const QString& title, const QString& text) {
  // Same icon, text and OK button as ErrorDialog, but the dialog is only built. The returned
  // pointer owns it and deletes it when dropped.
  return FXMessageBox::Create(nullptr, FXMessageIcon::Error, title, text, {FXStandardButton::Ok});
}

std::unique_ptr<toolkit::FXMessageDialog> CreateButtonDialog(const QString& title, const QString& text,
                                                             const QList<FXStandardButton>& buttons, QWidget* parent) {
  return FXMessageBox::Create(parent, FXMessageIcon::None, title, text, buttons);
}

// The shift is +25 for the dark theme and -25 for the light one, so the list stands out from the
// interior background in both.
QColor ListBoxColor(const QColor& interior, bool dark) { return toolkit::ChangeColorLight(interior, dark ? 25 : -25); }

// The topic argument is ignored; every topic gets this title and the text below.
QString HelpTitle(THelpTopic) { return "Help with locations"; }

QString HelpText(THelpTopic) {
  // "\r" separates lines within the dialog's message, and "\r\r" leaves a blank line between
  // paragraphs.
  return "The following list shows all locations for this rule. You can see the location folder, location type and "
         "some additional information for FTP locations.\r\rThe right-most button is for deleting a location. Press "
         "it once and It will delete the location.\r\rThe button next to It is for toggling the location mode. The "
         "location can be of 3 types:\r- All-Access, for reading && writing to this location\r- Read-Only, to only "
         "read files & folders from this location\r- Write-Only, to only write files to this location, no copying "
         "files from here!\r\rTo be able to sync, you will need at least one of each types of locations!";
}

void ShowHelp(THelpTopic topic) { ButtonDialog(HelpTitle(topic), HelpText(topic), {FXStandardButton::Ok}, nullptr); }

}  // namespace orvel::windows
