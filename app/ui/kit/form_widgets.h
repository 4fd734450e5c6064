#pragma once

// Small pieces the account screens share: the busy spinner, the green and red
// message boxes, the password field with its lock and eye, and link buttons.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace mirvanto::ui {

// A turning arc, painted while an operation runs (the window keeps repainting).
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int diameter = 36, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

// A rounded box with a tinted ground and a border in `tint`, for the info
// (green) and error (red) messages. Hidden while its text is empty; a
// notification to a screen reader, told of each new message.
class NoticeBox final : public QLabel {
    Q_OBJECT
public:
    NoticeBox(const QColor& tint, QWidget* parent = nullptr);
    void setMessage(const QString& text);
};

// A password field: lock icon, the line edit (hidden characters shown as
// U+2022) and an eye button that toggles hiding.
class PasswordField final : public QWidget {
    Q_OBJECT
public:
    // `name` is the line edit's objectName; `eyeName` the eye's (empty: no eye).
    PasswordField(const QString& placeholder, const QString& name, const QString& eyeName, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QToolButton* eye() const { return m_eye; }
    void setObscured(bool obscured);
    bool obscured() const { return m_obscured; }

signals:
    void eyeClicked();

private:
    QLineEdit* m_edit;
    QToolButton* m_eye = nullptr;
    bool m_obscured = true;
};

// A plain text field in the same frame as PasswordField.
QWidget* framedLineEdit(QLineEdit* edit, QWidget* parent);

// The style of the full-width primary button and of a text link.
void stylePrimaryButton(QPushButton* button, const QColor& ground);
void styleOutlinedButton(QPushButton* button);
void styleLinkButton(QPushButton* button, const QColor& colour);

inline constexpr QChar kPasswordBullet{0x2022};

} // namespace mirvanto::ui
