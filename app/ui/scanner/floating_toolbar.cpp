/*
 * Builds and paints the scanner's floating toolbar: a rounded panel with a row of chips and a box
 * counter, and below it a line naming the last exported file. Each ToolbarChip paints itself from
 * the look last given to setLook, showing a turning arc instead of its icon while loading.
 * FloatingToolbar::setState replaces the stored state and rewrites every chip's look and
 * visibility from it, so each call must carry the whole state. Chip clicks go out as signals, and
 * Export is dropped while an export or a chat command runs.
 */
#include "app/ui/scanner/floating_toolbar.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

constexpr int kChipGap = 6;
constexpr int kChipHeight = 56;
constexpr int kIconSize = 22;
constexpr int kSpinnerStepMs = 50;
constexpr double kActiveGround = 0.25;
constexpr double kNeutralGround = 0.06;

// Keeps the text after the last run of slashes or backslashes, so both separator styles work;
// "C:\out\scan.pdf" gives "scan.pdf". A path ending in a separator gives an empty name, because
// split keeps the empty last piece.
QString fileNameOf(const QString& path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    const QStringList pieces = path.split(separators);
    return pieces.isEmpty() ? QString() : pieces.last();
}

} // namespace

ToolbarChip::ToolbarChip(const QString& objectName, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::setAccessibleRole(this, QAccessible::PushButton);
    // Each 50 ms tick turns the arc 30 degrees, so one full turn takes 12 ticks, 600 ms.
    m_spin.setInterval(kSpinnerStepMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinAngle = (m_spinAngle + 30) % 360;
        update();
    });
}

void ToolbarChip::setLook(const ui::Glyph& glyph, const QString& label, const QColor& colour, bool active, bool loading)
{
    m_glyph = glyph;
    m_colour = colour;
    m_active = active;
    m_loading = loading;
    setText(label);
    setAccessibleName(label);
    setToolTip(label);
    // Starting a running QTimer restarts it, so the active check stops repeated setLook calls from
    // resetting the spinner's rhythm.
    if (loading && !m_spin.isActive())
        m_spin.start();
    else if (!loading)
        m_spin.stop();
    update();
}

QSize ToolbarChip::sizeHint() const { return {72, kChipHeight}; }

QSize ToolbarChip::minimumSizeHint() const { return {40, kChipHeight}; }

void ToolbarChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An active chip is tinted with its own colour at 25 %; any other chip uses white at 6 %,
    // doubled to 12 % while the button is held down.
    const QColor ground = m_active ? ui::withOpacity(m_colour, kActiveGround)
                                   : ui::withOpacity(Qt::white, isDown() ? 0.12 : kNeutralGround);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(r, 10, 10);
    if (hasFocus()) {
        p.setPen(QPen(ui::withOpacity(ui::color::indigo, 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 9, 9);
    }
    // The icon sits in a 22 px square centred across the chip, 8 px from the top; the label starts
    // 4 px below it, at y = 8 + 22 + 4 = 34.
    const QRectF iconBox((width() - kIconSize) / 2.0, 8, kIconSize, kIconSize);
    if (m_loading) {
        QPen pen(m_colour, 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree and grow counter-clockwise, so negating the
        // rising angle turns the 270 degree arc clockwise.
        p.drawArc(iconBox.adjusted(3, 3, -3, -3), -m_spinAngle * 16, 270 * 16);
    } else {
        ui::paintGlyph(p, iconBox, m_glyph, m_colour);
    }
    QFont f = font();
    f.setPointSizeF(8.5);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(m_colour);
    const QFontMetrics fm(f);
    const QRect textBox(4, int(iconBox.bottom()) + 4, width() - 8, fm.height());
    // A label wider than the chip less 8 px ends in an ellipsis rather than wrapping or clipping.
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(text(), Qt::ElideRight, textBox.width()));
}

FloatingToolbar::FloatingToolbar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolbar"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(kChipGap);
    column->addLayout(row);

    m_scan = new ToolbarChip(QStringLiteral("toolbar.scan"), this);
    m_draw = new ToolbarChip(QStringLiteral("toolbar.draw"), this);
    m_fit = new ToolbarChip(QStringLiteral("toolbar.fit"), this);
    m_export = new ToolbarChip(QStringLiteral("toolbar.export"), this);
    m_redact = new ToolbarChip(QStringLiteral("toolbar.redact"), this);
    m_undo = new ToolbarChip(QStringLiteral("toolbar.undo"), this);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("toolbar.counter"));
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9pt; font-weight: 600; padding: 0 4px;").arg(ui::css(ui::color::dimmed)));
    m_clear = new ToolbarChip(QStringLiteral("toolbar.clearPage"), this);
    // The six chips share the row's spare width equally with stretch 1, the counter keeps its
    // natural width, and Clear page stretches like a chip.
    for (QWidget* w : {static_cast<QWidget*>(m_scan), static_cast<QWidget*>(m_draw), static_cast<QWidget*>(m_fit),
                       static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_redact), static_cast<QWidget*>(m_undo)})
        row->addWidget(w, 1);
    row->addWidget(m_counter, 0);
    row->addWidget(m_clear, 1);

    m_lastExport = new QWidget(this);
    m_lastExport->setObjectName(QStringLiteral("toolbar.lastExport"));
    auto* exportRow = new QHBoxLayout(m_lastExport);
    exportRow->setContentsMargins(4, 0, 4, 0);
    exportRow->setSpacing(4);
    exportRow->addStretch(1);
    exportRow->addWidget(ui::iconLabel(ui::Glyph::check, 14, ui::color::green, m_lastExport));
    m_lastExportName = new QLabel(m_lastExport);
    m_lastExportName->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(ui::css(ui::color::green)));
    exportRow->addWidget(m_lastExportName);
    exportRow->addStretch(1);
    column->addWidget(m_lastExport);

    connect(m_scan, &QAbstractButton::clicked, this, &FloatingToolbar::scanClicked);
    connect(m_draw, &QAbstractButton::clicked, this, &FloatingToolbar::drawClicked);
    connect(m_fit, &QAbstractButton::clicked, this, &FloatingToolbar::fitClicked);
    // The state is checked again here, not only shown by the spinner, so the screen never gets a
    // second export request while saving or redacting.
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        if (!m_state.exporting && !m_state.executing)
            emit exportClicked();
    });
    connect(m_redact, &QAbstractButton::clicked, this, &FloatingToolbar::redactClicked);
    connect(m_undo, &QAbstractButton::clicked, this, &FloatingToolbar::undoClicked);
    connect(m_clear, &QAbstractButton::clicked, this, &FloatingToolbar::clearPageClicked);
    // Applying an empty state sets every label before the first refresh; with all defaults only
    // Scan, Draw, Fit and Export are visible.
    setState({});
}

void FloatingToolbar::setState(const ToolbarState& s)
{
    m_state = s;
    m_scan->setLook(ui::Glyph::documentScanner, QStringLiteral("Scan"), ui::color::indigo);
    m_scan->setVisible(!s.results);
    if (s.drawing)
        m_draw->setLook(ui::Glyph::draw, QStringLiteral("Done"), ui::color::red, true);
    else
        m_draw->setLook(ui::Glyph::edit, QStringLiteral("Draw"), ui::color::text);
    if (s.fitToScreen)
        m_fit->setLook(ui::Glyph::openInFull, QStringLiteral("Full"), ui::color::text);
    else
        m_fit->setLook(ui::Glyph::fitScreen, QStringLiteral("Fit"), ui::color::text);
    if (s.exporting)
        m_export->setLook(ui::Glyph::iosShare, QStringLiteral("Saving"), ui::color::green, false, true);
    else if (s.executing)
        m_export->setLook(ui::Glyph::iosShare, QString::fromUtf8("Redacting…"), ui::color::green, false, true);
    else
        m_export->setLook(ui::Glyph::iosShare, QStringLiteral("Export"), ui::color::green);
    m_redact->setLook(ui::Glyph::edit, QStringLiteral("Redact"), ui::color::indigo);
    m_redact->setVisible(s.results);
    m_undo->setLook(ui::Glyph::undo, QStringLiteral("Undo"), ui::color::orange);
    m_undo->setVisible(s.canUndo);
    // The counter shows only while some boxes are inactive: 3 of 5 shows "3/5", but 5 of 5 or 0 of
    // 0 hides it.
    const bool counter = s.activeBoxes < s.totalBoxes;
    m_counter->setText(QStringLiteral("%1/%2").arg(s.activeBoxes).arg(s.totalBoxes));
    m_counter->setAccessibleName(QStringLiteral("%1 of %2 boxes active").arg(s.activeBoxes).arg(s.totalBoxes));
    m_counter->setVisible(counter);
    m_clear->setLook(ui::Glyph::restartAlt, QStringLiteral("Clear page"), ui::color::red);
    m_clear->setVisible(s.anyBoxes);
    m_lastExport->setVisible(s.lastExportPath.has_value());
    // Without a path the row is only hidden and keeps the previous name's text.
    if (s.lastExportPath) {
        m_lastExportName->setText(fileNameOf(*s.lastExportPath));
        m_lastExport->setAccessibleName(m_lastExportName->text());
    }
}

void FloatingToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::color::outline, 1));
    p.setBrush(ui::withOpacity(ui::color::surface, 0.96));
    // The half-pixel inset puts the 1 px outline on pixel centres so it is not cut off at the
    // widget's edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

} // namespace mirvanto
