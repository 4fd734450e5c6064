#pragma once

// The assistant chat in its bottom sheet: header, suggestions, the
// conversation and the input bar over a ChatController. Only its close
// control closes it; Escape and a click outside do nothing. A new sheet (and
// so an empty conversation) each time it opens.
//
// Object names: "chat", "chat.close", "chat.primary", "chat.chip0" …
// "chat.chip12", "chat.suggestions", "chat.messages", "chat.empty",
// "chat.input", "chat.send"; bubbles "chat.bubble.user",
// "chat.bubble.assistant", "chat.bubble.loading".

#include "app/ui/chat/chat_controller.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mirvanto {

class AiService;
class CopilotBridge;

inline constexpr auto kChatTitle = "Mirvanto AI Copilot\u2122";
inline constexpr auto kChatSubtitle = "On-Device \u2014 Offline & Secure";
inline constexpr auto kChatEmptyText = "Ask me anything about\ndocument privacy.";
inline constexpr auto kChatPlaceholder = "Ask Mirvanto AI Copilot\u2026";
inline constexpr auto kRedactAllPii = "Redact all PII";
// The suggestion chips, in their order; each is a command the rules accept.
QStringList chatSuggestionChips();

inline constexpr double kChatSheetHeightFraction = 0.85;

// Three dots that brighten in turn, on a 1,200 ms loop while shown.
class TypingIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit TypingIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The colour of dot i at animation value v (0..1).
    static QColor dotColor(int i, double v);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_loop;
};

class CopilotChatSheet final : public QWidget {
    Q_OBJECT
public:
    CopilotChatSheet(AiService& ai, CopilotBridge& bridge, QWidget* parent = nullptr);
    // Tests: a sheet over any engine.
    explicit CopilotChatSheet(std::shared_ptr<ChatEngine> engine, QWidget* parent = nullptr);
    ~CopilotChatSheet() override;

    ChatController& controller() { return *m_controller; }

    // Opens a new sheet over the window of `host`.
    static CopilotChatSheet* open(QWidget* host, AiService& ai, CopilotBridge& bridge);
    static CopilotChatSheet* open(QWidget* host, std::shared_ptr<ChatEngine> engine);

    // Sends a line as the keyboard does (also while busy).
    void submit(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildSuggestions();
    QWidget* buildInputBar();
    void onAppended(quint64 id);
    void onChanged(quint64 id);
    void onRemoved(quint64 id);
    QWidget* makeRow(const ChatMessage& message);
    void setBusy(bool busy);
    void scrollToBottom();
    void animateToEnd();
    void updateEmptyState();
    void updateBubbleWidths();

    std::unique_ptr<ChatController> m_controller;
    QWidget* m_suggestions = nullptr;
    QWidget* m_chips = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QPropertyAnimation* m_fadeAnimation = nullptr;
    QPropertyAnimation* m_collapse = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_empty = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
    QHash<quint64, QWidget*> m_rows;
    bool m_busy = false;
};

} // namespace mirvanto
