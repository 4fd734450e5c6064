#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirvanto::test {

// Collects every console line (all levels and categories that are enabled)
// while it lives; the previous handler is restored afterwards.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    Q_DISABLE_COPY_MOVE(LogCapture)

    QStringList lines() const;
    // Lines that contain `fragment`.
    QStringList matching(const QString& fragment) const;
    bool contains(const QString& fragment) const { return !matching(fragment).isEmpty(); }
    int count(const QString& fragment) const { return static_cast<int>(matching(fragment).size()); }
    QString joined() const { return lines().join(QLatin1Char('\n')); }
    void clear();

private:
    QtMessageHandler m_previous;
};

} // namespace mirvanto::test
