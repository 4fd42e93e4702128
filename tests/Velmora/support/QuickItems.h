#pragma once

#include <QQuickItem>
#include <QString>

namespace velmora::test {

// The first item called `name` in the item tree under `root`, depth first; null when none is.
// The item tree, not the QObject tree: Repeater and ListView delegates have no QObject parent.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace velmora::test
