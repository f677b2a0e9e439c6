#pragma once
// Panels keep their widgets to themselves; tests find them as a user does, by their text.
#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <stdexcept>

// The one child of type T under `root` for which `key` gives `wanted`; throws when there
// is none or more than one.
template <class T, class Key>
T* only_child(const QWidget* root, Key key, const QString& wanted, const char* what)
{
    T* found = nullptr;
    for (T* w : root->findChildren<T*>()) {
        if (key(w) != wanted)
            continue;
        if (found)
            throw std::runtime_error(std::string("more than one ") + what + " named " + wanted.toStdString());
        found = w;
    }
    if (!found)
        throw std::runtime_error(std::string("no ") + what + " named " + wanted.toStdString());
    return found;
}

// The one button under `root` showing `text`.
template <class Button = QAbstractButton>
Button* button_named(const QWidget* root, const QString& text)
{
    return only_child<Button>(root, [](const Button* b) { return b->text(); }, text, "button");
}

// The one widget of type T under `root` with this accessible name.
template <class T>
T* widget_named(const QWidget* root, const QString& accessible_name)
{
    return only_child<T>(root, [](const T* w) { return w->accessibleName(); }, accessible_name, "widget");
}
