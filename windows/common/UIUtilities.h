#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <memory>

#include "toolkit/FXMessageBox.h"

class QWidget;

namespace orvel::windows {

using toolkit::FXStandardButton;
namespace FXModalResult = toolkit::FXModalResult;

// What every window of the Sync Center shares: the modal dialogs, the theme pass and help.

// Modal dialog with the error icon, the title, the text and an OK button; no parent window.
void ErrorDialog(const QString& title, const QString& text);
// Modal dialog without icon; returns the modal result of the button pressed (OK 1, Cancel 2,
// Yes 6, No 7). With a parent the dialog belongs to that window.
int ButtonDialog(const QString& title, const QString& text, const QList<FXStandardButton>& buttons,
                 QWidget* parent = nullptr);
// Modal input box starting with `value`: true and the new text in `value` when confirmed,
// false and `value` unchanged otherwise.
bool InputDialog(const QString& title, const QString& text, QString& value, QWidget* parent = nullptr);

// The theme pass each window runs from its theme-change handler: every widget the form holds
// (not the form itself) takes the theme's colours by kind (scroll areas also go back to the top
// and get the wheel handler). See ApplyFormTheme.cpp for the table.
void ApplyFormTheme(QWidget* form);
// The list-box colour: the interior background lighter by 25 (dark theme) or darker by 25.
QColor ListBoxColor(const QColor& interior, bool dark);

enum class THelpTopic { Locations };
QString HelpTitle(THelpTopic topic);
QString HelpText(THelpTopic topic);
// ButtonDialog with the topic's title and text, an OK button and no parent.
void ShowHelp(THelpTopic topic);

// The dialogs above, made but not shown (for pictures of them).
std::unique_ptr<toolkit::FXMessageDialog> CreateErrorDialog(const QString& title, const QString& text);
std::unique_ptr<toolkit::FXMessageDialog> CreateButtonDialog(const QString& title, const QString& text,
                                                             const QList<FXStandardButton>& buttons,
                                                             QWidget* parent = nullptr);

}  // namespace orvel::windows
