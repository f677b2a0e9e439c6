#pragma once
// Panels keep their widgets to themselves; tests find them as a user does, by their text.
#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <stdexcept>

// The one button under `root` showing `text`; throws when there is none or more than one.
template <class Button = QAbstractButton>
Button* button_named(const QWidget* root, const QString& text)
{
    Button* found = nullptr;
    for (Button* b : root->findChildren<Button*>()) {
        if (b->text() != text)
            continue;
        if (found)
            throw std::runtime_error("more than one button named " + text.toStdString());
        found = b;
    }
    if (!found)
        throw std::runtime_error("no button named " + text.toStdString());
    return found;
}

// The one widget of type T under `root` with this accessible name; throws otherwise.
template <class T>
T* widget_named(const QWidget* root, const QString& accessible_name)
{
    T* found = nullptr;
    for (T* w : root->findChildren<T*>()) {
        if (w->accessibleName() != accessible_name)
            continue;
        if (found)
            throw std::runtime_error("more than one widget named " + accessible_name.toStdString());
        found = w;
    }
    if (!found)
        throw std::runtime_error("no widget named " + accessible_name.toStdString());
    return found;
}
