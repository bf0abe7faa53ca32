#include "qt_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

led_widget::led_widget(QWidget *parent) : QWidget(parent) {}

void led_widget::set_state(bool lit, QColor colour, const QString &caption) {
    lit_ = lit;
    colour_ = colour;
    caption_ = caption;
    update();
}

void led_widget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = qMin(height(), 20) - 2;
    QRectF lamp(1, (height() - d) / 2.0, d, d);
    QRadialGradient glow(lamp.center() - QPointF(d / 5.0, d / 5.0), d);
    QColor on = lit_ ? colour_ : QColor(70, 70, 70);
    glow.setColorAt(0, on.lighter(lit_ ? 170 : 130));
    glow.setColorAt(1, on.darker(lit_ ? 110 : 150));
    p.setBrush(glow);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.drawEllipse(lamp);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(d + 8, 0, width() - d - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               caption_);
}

gauge_widget::gauge_widget(QWidget *parent) : QWidget(parent) {}

void gauge_widget::set_state(double value, double min, double max, int precision) {
    value_ = value;
    min_ = min;
    max_ = max;
    precision_ = precision;
    update();
}

void gauge_widget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double text_height = 18;
    const double side = qMin<double>(width(), 2 * (height() - text_height)) - 8;
    const QRectF dial((width() - side) / 2, 4, side, side);
    const double span = max_ > min_ ? max_ - min_ : 1;
    const double fraction = qBound(0.0, (value_ - min_) / span, 1.0);

    p.setPen(QPen(QColor(190, 190, 190), 8, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(dial, 0, 180 * 16);
    p.setPen(QPen(QColor(40, 120, 200), 8, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(dial, static_cast<int>((1 - fraction) * 180 * 16), static_cast<int>(fraction * 180 * 16));

    const QPointF centre = dial.center();
    const double angle = M_PI * (1 - fraction);
    const double r = side / 2 - 10;
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawLine(centre, centre + QPointF(r * qCos(angle), -r * qSin(angle)));

    p.setPen(palette().color(QPalette::WindowText));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    p.setFont(f);
    p.drawText(QRectF(0, centre.y() - 4, width() / 2.0 - side / 2 + 20, text_height),
               Qt::AlignRight, QString::number(min_, 'f', precision_));
    p.drawText(QRectF(width() / 2.0 + side / 2 - 20, centre.y() - 4, width(), text_height),
               Qt::AlignLeft, QString::number(max_, 'f', precision_));
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    p.setFont(f);
    p.drawText(QRectF(0, centre.y() + 2, width(), text_height), Qt::AlignHCenter,
               QString::number(value_, 'f', precision_));
}
