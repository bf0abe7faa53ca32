// Small widgets the Qt view draws that Qt has no ready-made form of.
#pragma once

#include <QColor>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <QWidget>

// A lamp: a round light, lit in its colour or dark, with a caption beside it.
class led_widget : public QWidget {
public:
    explicit led_widget(QWidget *parent);
    void set_state(bool lit, QColor colour, const QString &caption);
    bool lit() const { return lit_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool lit_ = false;
    QColor colour_;
    QString caption_;
};

// A meter: an arc from the minimum to the maximum with a needle at the value and
// the value written below it.
class gauge_widget : public QWidget {
public:
    explicit gauge_widget(QWidget *parent);
    void set_state(double value, double min, double max, int precision);
    double value() const { return value_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double value_ = 0, min_ = 0, max_ = 1;
    int precision_ = 2;
};

// Numeric inputs that take any number as typed and coerce it into [min, max] when it
// is committed (Enter or focus-out), instead of refusing the keystrokes.
class coercing_double_box : public QDoubleSpinBox {
public:
    explicit coercing_double_box(QWidget *parent);
    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;
    void fixup(QString &text) const override;
};

class coercing_int_box : public QSpinBox {
public:
    explicit coercing_int_box(QWidget *parent);
    QValidator::State validate(QString &text, int &pos) const override;
    int valueFromText(const QString &text) const override;
    void fixup(QString &text) const override;
};
