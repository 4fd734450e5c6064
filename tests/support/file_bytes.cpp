/*
 * Reads and writes whole files through QFile; a failed open fails the test, but readFile carries
 * on and returns whatever readAll gives, while writeFile returns at once.
 */
#include "file_bytes.h"

#include <gtest/gtest.h>

#include <QFile>

namespace mirvanto::test {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace mirvanto::test
