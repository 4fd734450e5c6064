#pragma once

#include <QLabel>
#include <QString>

namespace mirvanto::ui {

// A one-line label that cuts its text with an ellipsis to the width it is
// given, and shows the whole text as its tooltip and accessible name.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
};

} // namespace mirvanto::ui
