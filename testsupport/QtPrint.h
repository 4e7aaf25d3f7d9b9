/*
 * Overloads that GoogleTest uses to print QString, QStringList and QColor in failure messages:
 * strings in quotes, lists in braces with commas between items, colours as their hex name.
 */
#pragma once

// Readable Qt values in GoogleTest failure messages.
#include <QColor>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (qsizetype i = 0; i < list.size(); ++i) *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
  *out << '}';
}
inline void PrintTo(const QColor& color, std::ostream* out) { *out << color.name().toStdString(); }
