#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace mirvanto {

// A set of strings that remembers the order in which entries were first
// added (the terms of a command, the labels a canvas toggle reports).
class OrderedStringSet final {
public:
    // Returns false when the text was already present.
    bool insert(const QString& text)
    {
        if (m_index.contains(text))
            return false;
        m_index.insert(text);
        m_values.append(text);
        return true;
    }
    void insertAll(const QStringList& texts)
    {
        for (const QString& t : texts)
            insert(t);
    }
    bool contains(const QString& text) const { return m_index.contains(text); }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const QStringList& values() const { return m_values; }
    void clear()
    {
        m_values.clear();
        m_index.clear();
    }

private:
    QStringList m_values;
    QSet<QString> m_index;
};

} // namespace mirvanto
