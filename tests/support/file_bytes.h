#pragma once

// Whole files as bytes, for tests that write a fixture and read back what
// the application wrote. A file that cannot be opened fails the test.

#include <QByteArray>
#include <QString>

namespace mirvanto::test {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace mirvanto::test
