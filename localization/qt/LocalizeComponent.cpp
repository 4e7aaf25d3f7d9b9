#include "localization/qt/LocalizeComponent.h"

#include "localization/LanguageManagerClass.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <vector>

namespace orvel {
namespace {

void LocalizeProperties(QObject* component, TLanguageManagerClass& manager) {
  const QMetaObject* meta = component->metaObject();
  std::vector<QMetaProperty> properties;
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.metaType().id() == QMetaType::QString && property.isWritable()) properties.push_back(property);
  }
  std::sort(properties.begin(), properties.end(),
            [](const QMetaProperty& a, const QMetaProperty& b) { return qstrcmp(a.name(), b.name()) < 0; });
  for (const QMetaProperty& property : properties) {
    std::string text = property.read(component).toString().toStdString();
    if (manager.ParseStrInplace(text)) property.write(component, QString::fromStdString(text));
  }
}

}  // namespace

void LocalizeComponent(QObject* component, TLanguageManagerClass& manager, unsigned options) {
  if (!component) return;
  LocalizeProperties(component, manager);
  if (!(options & LocalizeChildren)) return;
  // Writing a property may add or remove children (a layout reacting to a new text), so the
  // list is taken first and each child checked before it is visited.
  std::vector<QPointer<QObject>> children;
  for (QObject* child : component->children()) children.emplace_back(child);
  for (const QPointer<QObject>& child : children) {
    if (child) LocalizeComponent(child.data(), manager, options);
  }
}

}  // namespace orvel
