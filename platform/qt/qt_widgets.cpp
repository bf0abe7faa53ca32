/*
 * Paints a lamp and a dial gauge from stored state and handles what the operator types into text
 * and number fields. The painted widgets' setters only store values and ask for a repaint, so the
 * layout is worked out again in each paintEvent. The number helpers serve the header's
 * coercing_box, which filters keystrokes, parses entries and formats values through them.
 * history_line_edit turns Qt's signals and keys into entry_hooks calls, so the owner of the hooks
 * decides what an entry means.
 */
#include "qt_widgets.h"

#include "decimal.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <optional>

led_widget::led_widget(QWidget *parent) : QWidget(parent) {}

void led_widget::set_state(bool lit, QColor colour, const QString &caption) {
    lit_ = lit;
    colour_ = colour;
    caption_ = caption;
    update();
}

// Leaves the lit state, colour and caption alone, so clearing the flag brings back the last lamp.
// set_state in turn does not clear the flag.
void led_widget::set_unknown(bool unknown) {
    unknown_ = unknown;
    update();
}

void led_widget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The lamp is at most 18 pixels across, with a margin for its outline: a height of 30 gives d
    // = 18 and a top edge at (30 - 18) / 2 = 6.
    const int d = qMin(height(), 20) - 2;
    QRectF lamp(1, (height() - d) / 2.0, d, d);
    if (unknown_) {
        p.setPen(QPen(QColor(150, 150, 150), 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(lamp);
        p.setPen(QColor(110, 110, 110));
        p.drawText(lamp, Qt::AlignCenter, QStringLiteral("?"));
        p.drawText(QRectF(d + 8, 0, width() - d - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, caption_);
        return;
    }
    // The gradient's centre sits up and left of the lamp's centre by a fifth of the diameter,
    // which makes the lamp look round.
    QRadialGradient glow(lamp.center() - QPointF(d / 5.0, d / 5.0), d);
    QColor on = lit_ ? colour_ : QColor(70, 70, 70);
    glow.setColorAt(0, on.lighter(lit_ ? 170 : 130));
    glow.setColorAt(1, on.darker(lit_ ? 110 : 150));
    p.setBrush(glow);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.drawEllipse(lamp);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(d + 8, 0, width() - d - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, caption_);
}

gauge_widget::gauge_widget(QWidget *parent) : QWidget(parent) {}

// The value is stored as given, even outside the range; only the drawing limits it.
void gauge_widget::set_state(double value, double min, double max, int precision) {
    value_ = value;
    min_ = min;
    max_ = max;
    precision_ = precision;
    update();
}

void gauge_widget::set_unknown(bool unknown) {
    unknown_ = unknown;
    update();
}

void gauge_widget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double text_height = 22;
    // Only the upper half of the circle is drawn, so the free height counts double: a 200 by 100
    // widget gives min(184, 2 * 70) = 140.
    const double side = qMax(20.0, qMin<double>(width() - 16, 2 * (height() - text_height - 8)));
    const QRectF dial((width() - side) / 2, 8, side, side);
    // An empty or reversed range gets a span of 1, which avoids a division by zero.
    const double span = max_ > min_ ? max_ - min_ : 1;
    // Holds the needle and the blue arc on the scale: 45 on a scale of 0 to 30 gives 1.5, cut to
    // 1.
    const double fraction = qBound(0.0, (value_ - min_) / span, 1.0);

    // The scale: grey track, the reading's share of it in blue, and a needle.
    p.setPen(QPen(QColor(200, 200, 200), 8, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so this
    // is the upper half circle.
    p.drawArc(dial, 0, 180 * 16);
    const QPointF centre = dial.center();
    if (!unknown_) { // an unknown reading has no needle: nothing points at a value
        p.setPen(QPen(QColor(40, 120, 200), 8, Qt::SolidLine, Qt::FlatCap));
        // The arc starts at the needle and sweeps counterclockwise to the left end: a fraction of
        // 0.25 starts at 135 degrees (2160) and sweeps 45 degrees (720).
        p.drawArc(dial, static_cast<int>((1 - fraction) * 180 * 16), static_cast<int>(fraction * 180 * 16));
        const double angle = M_PI * (1 - fraction);
        const double r = side / 2 - 12;
        p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
        // The sine is negated because y grows downwards in a widget.
        p.drawLine(centre, centre + QPointF(r * qCos(angle), -r * qSin(angle)));
    }
    p.setBrush(QColor(80, 80, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 4, 4);

    // Below the dial: the minimum at the left end, the value, the maximum at the right.
    p.setPen(palette().color(QPalette::WindowText));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    const double row = centre.y() + 6;
    p.drawText(QRectF(dial.left() - 4, row, side / 3, text_height), Qt::AlignLeft | Qt::AlignTop,
               shown_number(min_, precision_));
    p.drawText(QRectF(dial.right() + 4 - side / 3, row, side / 3, text_height), Qt::AlignRight | Qt::AlignTop,
               shown_number(max_, precision_));
    QFont big = font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    p.setFont(big);
    // The value is written without the limiting, so a reading beyond the scale still shows its
    // real number.
    p.drawText(QRectF(0, row, width(), text_height), Qt::AlignHCenter | Qt::AlignTop,
               unknown_ ? QStringLiteral("----") : shown_number(value_, precision_));
}

namespace {

// The prefix is read as a Qt property because QAbstractSpinBox has no accessor for it. A box
// without that property yields an empty prefix and keeps its text whole.
QString without_prefix(const QAbstractSpinBox &box, QString text) {
    const QString prefix = box.property("prefix").toString();
    if (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

} // namespace

// Checks characters, not form: "1-2e" passes, and so does an empty text, so a box can be cleared
// while typing.
bool number_characters_only(const QAbstractSpinBox &box, QString text) {
    static const QString allowed = QStringLiteral("0123456789+-.,eE ");
    text = without_prefix(box, text);
    return std::all_of(text.begin(), text.end(), [](QChar ch) { return allowed.contains(ch); });
}

// The last reason is kept as a property on the field, so repeating it neither restyles the field
// nor pops up the tooltip again. An unset property reads as empty, so clearing a field that was
// never refused does nothing.
void show_refusal(QWidget &field, const QString &why) {
    constexpr const char *shown = "panelui_refusal";
    if (field.property(shown).toString() == why)
        return;
    field.setProperty(shown, why);
    // The field's own frame only: the tooltip, a child of the field, keeps its look.
    field.setStyleSheet(why.isEmpty()
                            ? QString()
                            : QStringLiteral("QAbstractSpinBox, QLineEdit { border: 2px solid #c00000; }"));
    if (!why.isEmpty() && field.isVisible())
        QToolTip::showText(field.mapToGlobal(QPoint(0, field.height())), why, &field);
}

// On false, `value` is left untouched.
bool typed_number(const QAbstractSpinBox &box, QString text, double &value) {
    text = without_prefix(box, text);
    std::optional<double> number = parse_typed_decimal(text.trimmed().toStdString());
    if (!number)
        return false;
    value = *number;
    return true;
}

QString shown_number(double value, int decimals) {
    return QString::fromStdString(format_fixed(value, decimals));
}

history_line_edit::history_line_edit(QWidget *parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (hooks.edited)
            hooks.edited(text);
    });
    // Enter reports the entry with the key (returnPressed comes first); the
    // editingFinished that follows it is the same entry, so it is skipped.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // Without this hook the flag stays unset, and the editingFinished that follows reports the
        // entry through `committed`.
        if (!hooks.entered)
            return;
        entered_ = true;
        // Clears the flag once control returns to the event loop, in case no editingFinished came;
        // otherwise a later focus-out commit would be swallowed.
        QTimer::singleShot(0, this, [this] { entered_ = false; });
        hooks.entered(text());
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (entered_) {
            entered_ = false;
            return;
        }
        if (hooks.committed)
            hooks.committed(text());
    });
}

// Also ends any browsing under way and drops the draft, but leaves the visible text alone.
void history_line_edit::set_history(const QStringList &entries) {
    entries_ = entries;
    at_ = entries_.size();
    draft_.clear();
}

void history_line_edit::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (hooks.cancelled)
            hooks.cancelled();
        event->accept();
        return;
    }
    // With entries A and B and "X" typed, Up saves X and shows B, then A, and stays there; Down
    // goes back to B, then X. The draft is saved only on leaving the newest position, so changes
    // made to a recalled entry are lost on stepping away.
    if (event->key() == Qt::Key_Up && !entries_.isEmpty()) {
        if (at_ == entries_.size())
            draft_ = text();
        if (at_ > 0)
            recall(entries_[--at_]);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Down && at_ < entries_.size()) {
        ++at_;
        recall(at_ == entries_.size() ? draft_ : entries_[at_]);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void history_line_edit::recall(const QString &text) {
    // Selecting everything makes the insert replace the whole text. setText would replace it too,
    // but without textEdited, so hooks.edited would not hear of it.
    selectAll();
    insert(text); // an edit, as typing is: it passes the limits and commits on Enter or focus-out
    if (hasSelectedText())
        del(); // inserting nothing may leave the selection; take it away
}

namespace {

class utf8_length_validator : public QValidator {
public:
    utf8_length_validator(int max_bytes, QObject *parent) : QValidator(parent), max_bytes_(max_bytes) {}
    void set_max(int max_bytes) { max_bytes_ = max_bytes; }
    State validate(QString &text, int &) const override {
        // Counts encoded bytes, not characters: with a limit of 3, "éé" takes 4 bytes and is
        // Invalid.
        return text.toUtf8().size() <= max_bytes_ ? Acceptable : Invalid;
    }

private:
    int max_bytes_;
};

} // namespace

void set_max_bytes(QLineEdit &line, int max_bytes) {
    // The validator alone keeps the limit: an edit it finds Invalid (a keystroke, a
    // paste, a drop) is undone whole. A maximum length would instead cut a paste to
    // the room left, sending a command the operator never saw whole.
    auto *validator = dynamic_cast<utf8_length_validator *>(const_cast<QValidator *>(line.validator()));
    if (max_bytes <= 0) {
        // Only this file's own validator is removed; the cast gives null for another kind. It is
        // detached before being deleted, as setValidator does not delete the old one.
        if (validator) {
            line.setValidator(nullptr);
            delete validator;
        }
    } else if (validator) {
        validator->set_max(max_bytes);
    } else {
        line.setValidator(new utf8_length_validator(max_bytes, &line));
    }
}

text_box_widget::text_box_widget(QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void text_box_widget::show_lines(const QString &text) {
    // The final line break would otherwise show as an empty last line.
    setPlainText(text.endsWith('\n') ? text.chopped(1) : text);
    // setPlainText leaves the cursor at the start, so it is moved to the end after each update.
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}
