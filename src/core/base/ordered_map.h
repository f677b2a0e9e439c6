#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

// Path -> text, remembering the order in which keys were first inserted.
class OrderedStringMap {
public:
    void insert(const QString& key, const QString& value)
    {
        if (!values_.contains(key))
            keys_.append(key);
        values_.insert(key, value);
    }
    bool contains(const QString& key) const { return values_.contains(key); }
    QString value(const QString& key, const QString& fallback = {}) const { return values_.value(key, fallback); }
    // Moves the entry of `old_key` to `new_key`, keeping its place in the order.
    void rename_key(const QString& old_key, const QString& new_key)
    {
        if (!values_.contains(old_key) || old_key == new_key)
            return;
        const QString v = values_.take(old_key);
        const qsizetype at = keys_.indexOf(old_key);
        if (values_.contains(new_key))
            keys_.removeAt(at);
        else
            keys_[at] = new_key;
        values_.insert(new_key, v);
    }
    const QStringList& keys() const { return keys_; }
    qsizetype size() const { return keys_.size(); }
    void clear()
    {
        keys_.clear();
        values_.clear();
    }

private:
    QStringList keys_;
    QHash<QString, QString> values_;
};
