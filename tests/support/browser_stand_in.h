#pragma once

// Stands in for the desktop's browser in sign-in tests: installed as the URL
// handler of a scheme (QDesktopServices::setUrlHandler(scheme, &browser,
// "open")), it keeps the addresses the application asked to open.

#include <QList>
#include <QObject>
#include <QUrl>

namespace mirvanto::test {

class BrowserStandIn final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace mirvanto::test
